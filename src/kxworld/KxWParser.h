#pragma once
#include <map>
#include <string>

#include "kxworld/Export.h"

/// A set of named parameters. A parameter has a name, an optional prefix (a scene or model
/// name that qualifies it) and a text value; numeric lookups parse the text. Reads may run
/// on many threads at once; changes must not overlap them.
class KXW_API KxWParser {
public:
    /// Non-null when the parameter is present; the text is not to be relied on. `count` is
    /// the number of values asked for and is ignored.
    const char* Defined(const char* name, int count = 1) const;
    const char* Defined(const char* prefix, const char* name) const;

    /// Non-zero when the parameter is present and parses as an integer; the value goes to *out.
    /// Zero leaves *out as it was.
    int GetInteger(const char* prefix, const char* name, int* out, int count = 1) const;
    /// Non-zero when the parameter is present and parses as a float; the value goes to *out.
    int GetFloat(const char* prefix, const char* name, float* out, int count = 1) const;
    /// The text of the parameter, or null. The pointer lives until the parameter changes.
    const char* GetString(const char* prefix, const char* name) const;

    /// Adds or replaces a parameter with `count` integer values, written as text.
    int AddParm(const char* prefix, const char* name, const int* values, int count);
    /// Adds or replaces a parameter with a text value (empty text for a plain switch).
    int AddParm(const char* prefix, const char* name, const char* text);
    /// Takes "KEY", "KEY=VALUE" or "PREFIX.KEY=VALUE"; false for an empty key.
    bool AddSetting(const std::string& setting);
    void Remove(const char* prefix, const char* name);

    /// The process-wide set, read by the viewer.
    static KxWParser& GetGlobalParser();

    /// The running program's file name; its modification time dates stored trees.
    std::string programPath;

private:
    static std::string Key(const char* prefix, const char* name);
    std::map<std::string, std::string> values_;
};
