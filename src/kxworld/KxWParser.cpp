/*
 * Keeps parameters as text in one sorted map and turns them into numbers only when they are read.
 * Both AddParm forms and AddSetting write entries, and every lookup builds the same flat key
 * through Key, so a setting stored as "A.B=1" is found with prefix "A" and name "B". Numeric reads
 * share GetValues, which accepts a list whole or not at all.
 */
#include "kxworld/KxWParser.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\n' || c == '\r'; }

/// Parses one value of `text` starting at *at into `value`, skipping separators first; the
/// value must end at a separator or the end of the text. False when no value is there.
template <typename T>
bool NextValue(const std::string& text, std::size_t* at, T& value)
{
    const char* end = text.data() + text.size();
    const char* p = text.data() + *at;
    while (p < end && IsSeparator(*p)) ++p;
    if (p == end) return false;
    if (*p == '+') ++p;  // from_chars takes no plus sign
    auto [stop, error] = std::from_chars(p, end, value);
    // The position moves only on success, so after a failure it still marks the end of the last
    // good value, which GetValues relies on.
    if (error != std::errc() || (stop < end && !IsSeparator(*stop))) return false;
    *at = static_cast<std::size_t>(stop - text.data());
    return true;
}

}  // namespace

KxWParser::KxWParser()
{
    // With an error code the lookup reports failure instead of throwing, and programPath then
    // stays empty.
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) programPath = self.string();
}

std::string KxWParser::Key(const char* prefix, const char* name)
{
    // The name must not be null here; callers check it first.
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

template <typename T>
int KxWParser::GetValues(const char* prefix, const char* name, T* out, int count) const
{
    if (!name || !out) return 0;
    auto found = values_.find(Key(prefix, name));
    if (found == values_.end()) return 0;
    // Parse the whole list before writing anything, so a bad list changes nothing.
    const std::string& text = found->second;
    std::vector<T> parsed;
    std::size_t at = 0;
    T value{};
    while (NextValue(text, &at, value)) parsed.push_back(value);
    // Parsing also stops at a bad value, so anything but separators left over refuses the list.
    // Read as integers, "3 4.5" yields 3, then 4 stops at the point, and the result is 0 with out
    // untouched.
    for (std::size_t rest = at; rest < text.size(); ++rest)
        if (!IsSeparator(text[rest])) return 0;
    // A count below 1 is taken as 1; extra values are parsed but dropped, so "1 2 3" with count 2
    // returns 2.
    int read = std::min(static_cast<int>(parsed.size()), count < 1 ? 1 : count);
    for (int i = 0; i < read; ++i) out[i] = parsed[static_cast<std::size_t>(i)];
    return read;
}

int KxWParser::GetInteger(const char* prefix, const char* name, int* out, int count) const
{
    return GetValues(prefix, name, out, count);
}

int KxWParser::GetFloat(const char* prefix, const char* name, float* out, int count) const
{
    return GetValues(prefix, name, out, count);
}

int KxWParser::AddParm(const char* prefix, const char* name, const int* values, int count)
{
    // Zero values are allowed, even with a null array, and store empty text.
    if (count < 0 || (count > 0 && !values)) return 0;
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
    // Without '=' the whole text becomes the key. Only the first '=' splits, so "A=b=c" stores
    // "b=c" under "A".
    std::string key = setting.substr(0, equals);
    if (key.empty()) return false;
    values_[key] = equals == std::string::npos ? std::string() : setting.substr(equals + 1);
    return true;
}

void KxWParser::Remove(const char* prefix, const char* name)
{
    if (name) values_.erase(Key(prefix, name));
}

KxWParser& KxWParser::GetGlobalParser()
{
    static KxWParser global;
    return global;
}
