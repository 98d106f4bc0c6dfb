#include "kxworld/KxWParser.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

std::string KxWParser::Key(const char* prefix, const char* name)
{
    return prefix && *prefix ? std::string(prefix) + "." + name : std::string(name);
}

const char* KxWParser::Defined(const char* name, int) const { return GetString(nullptr, name); }

const char* KxWParser::Defined(const char* prefix, const char* name) const { return GetString(prefix, name); }

const char* KxWParser::GetString(const char* prefix, const char* name) const
{
    if (!name) return nullptr;
    auto found = values_.find(Key(prefix, name));
    return found == values_.end() ? nullptr : found->second.c_str();
}

int KxWParser::GetInteger(const char* prefix, const char* name, int* out, int) const
{
    const char* text = GetString(prefix, name);
    if (!text || !*text) return 0;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return 0;
    *out = static_cast<int>(value);
    return 1;
}

int KxWParser::GetFloat(const char* prefix, const char* name, float* out, int) const
{
    const char* text = GetString(prefix, name);
    if (!text || !*text) return 0;
    char* end = nullptr;
    float value = std::strtof(text, &end);
    if (end == text) return 0;
    *out = value;
    return 1;
}

int KxWParser::AddParm(const char* prefix, const char* name, const int* values, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i) text.push_back(' ');
        text.append(std::to_string(values[i]));
    }
    return AddParm(prefix, name, text.c_str());
}

int KxWParser::AddParm(const char* prefix, const char* name, const char* text)
{
    if (!name || !*name) return 0;
    values_[Key(prefix, name)] = text ? text : "";
    return 1;
}

bool KxWParser::AddSetting(const std::string& setting)
{
    std::string::size_type equals = setting.find('=');
    std::string key = setting.substr(0, equals);
    if (key.empty()) return false;
    values_[key] = equals == std::string::npos ? std::string() : setting.substr(equals + 1);
    return true;
}

void KxWParser::Remove(const char* prefix, const char* name) { values_.erase(Key(prefix, name)); }

KxWParser& KxWParser::GetGlobalParser()
{
    static KxWParser global;
    return global;
}
