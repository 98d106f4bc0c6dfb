#pragma once
#include <map>
#include <string>

#include "kxworld/Export.h"

/// A set of named parameters. A parameter has a name, an optional prefix (a scene or model
/// name that qualifies it, stored as "PREFIX.NAME") and a text value: empty for a plain
/// switch, else one value or a list of values separated by spaces or commas. Numeric
/// lookups parse the text, independently of the C locale.
///
/// Any number of threads may read at once; a change must not overlap a read.
class KXW_API KxWParser {
public:
    /// Non-null when the parameter is present (its text, not to be relied on). `count` is the
    /// number of values the caller has in mind and is ignored.
    const char* Defined(const char* name, int count = 1) const;
    /// Non-null when the parameter is present under `prefix` (null or empty: no prefix).
    const char* Defined(const char* prefix, const char* name) const;

    /// Reads up to `count` (at least 1) integers into out[0 ..]. Returns the number read, so
    /// non-zero means found; zero (absent, empty, or text that is not a list of integers that
    /// fit an int) leaves *out as it was.
    int GetInteger(const char* prefix, const char* name, int* out, int count = 1) const;
    /// As GetInteger, for floats. The result says found; the value is in *out.
    int GetFloat(const char* prefix, const char* name, float* out, int count = 1) const;
    /// The text of the parameter, or null. The pointer lives until the parameter changes.
    const char* GetString(const char* prefix, const char* name) const;

    /// Adds or replaces a parameter with `count` integer values. Returns 1; 0 for an empty
    /// name or a negative count.
    int AddParm(const char* prefix, const char* name, const int* values, int count);
    /// Adds or replaces a parameter with a text value (null or empty: a plain switch).
    /// Returns 1; 0 for an empty name.
    int AddParm(const char* prefix, const char* name, const char* text);
    /// Takes "KEY", "KEY=VALUE" or "PREFIX.KEY=VALUE" (the part before '=' is the stored key).
    /// False, and nothing stored, for an empty key.
    bool AddSetting(const std::string& setting);
    /// Removes the parameter if present.
    void Remove(const char* prefix, const char* name);
    /// Removes every parameter; programPath stays.
    void Clear() { values_.clear(); }

    /// The process-wide set, read by the viewer. Made on first use.
    static KxWParser& GetGlobalParser();

    /// The running program's file name, whose modification time dates stored trees; set to
    /// the running executable on construction (empty where that cannot be read).
    std::string programPath;

    /// An empty set whose programPath is the running executable.
    KxWParser();

private:
    static std::string Key(const char* prefix, const char* name);
    template <typename T>
    int GetValues(const char* prefix, const char* name, T* out, int count) const;

    std::map<std::string, std::string> values_;
};
