/*
 * Loads the window library with dlopen, asks its entry point for a function table and keeps the
 * outcome in one process-wide state. DisplayApi prefers a replacement table and otherwise searches
 * once, handing out the cached result afterwards, even when that is null. The failure text is
 * shared: Search and SetDisplayFailure overwrite it, and a later success does not clear it.
 */
#include "kxtrace/platform/DisplayModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <vector>

namespace kx::platform {

namespace {

/// The process-wide state of the display area.
struct DisplayModuleState {
    bool searched = false;
    void* handle = nullptr;  ///< kept open for the process: its table must stay valid
    const display::Api* api = nullptr;
    const display::Api* replacement = nullptr;
    std::string failure;
};

DisplayModuleState& State()
{
    static DisplayModuleState state;
    return state;
}

/// The folder of the object (library or program) that holds this code.
std::filesystem::path OwnFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || !info.dli_fname) return {};
    std::error_code error;
    std::filesystem::path path = std::filesystem::canonical(info.dli_fname, error);
    return error ? std::filesystem::path{} : path.parent_path();
}

// Returns the first candidate that loads. When none does, `why` keeps only the last candidate's
// error, the one for the bare name.
void* OpenModule(std::string& why)
{
    std::vector<std::string> candidates;
    const std::filesystem::path own = OwnFolder();
    if (!own.empty()) {
        candidates.push_back((own / display::kModuleName).string());
        candidates.push_back((own / ".." / "lib" / display::kModuleName).string());
    }
    // Without a slash in the name, dlopen uses the loader's search path; the candidates above are
    // opened as plain paths.
    candidates.emplace_back(display::kModuleName);
    for (const std::string& name : candidates) {
        if (void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
        const char* error = dlerror();
        why = error ? error : "cannot load " + name;
    }
    return nullptr;
}

void Search(DisplayModuleState& state)
{
    // Set before the attempt, so a failed search is not repeated on later calls.
    state.searched = true;
    std::string why;
    state.handle = OpenModule(why);
    if (!state.handle) {
        state.failure = "the window module " + std::string(display::kModuleName) + " is missing: " + why;
        return;
    }
    auto entry = reinterpret_cast<display::EntryPoint>(dlsym(state.handle, display::kEntryPointName));
    if (!entry) {
        state.failure = std::string("the window module has no entry point ") + display::kEntryPointName;
        return;
    }
    state.api = entry(display::kInterfaceVersion);
    if (!state.api) state.failure = "the window module is of another version";
}

}  // namespace

const display::Api* DisplayApi()
{
    DisplayModuleState& state = State();
    // Checked before the search, so a replacement set early enough keeps the module from being
    // loaded at all.
    if (state.replacement) return state.replacement;
    if (!state.searched) Search(state);
    return state.api;
}

const std::string& DisplayFailure() { return State().failure; }

void SetDisplayFailure(std::string why) { State().failure = std::move(why); }

// Stores only the pointer, so the table must outlive its use; the cached module table stays
// untouched.
void SetDisplayApi(const display::Api* api) { State().replacement = api; }

}  // namespace kx::platform
