/*
 * Loads integer settings from an ini file into atomics and writes back only those flagged as
 * changed. load flags each setting that fell back to its default, set flags real changes, and save
 * clears the flags once the file is written. values_ can be read from other threads, but changed_
 * and the failure texts have no lock, so load, set and save must not overlap. The rest maps the
 * stored resolution and model code to sizes and a yes or no.
 */
#include "media/model/SetupManager.h"

#include "platform/IniFile.h"

#include <cerrno>
#include <system_error>

namespace Vorel {

namespace {

// Indexed by Setting; also the order of reading and writing.
const SetupManager::KeyInfo kKeys[SetupManager::settingCount] = {
    {"ViewSetup", "DrawModeEx", 3967},    {"ViewSetup", "Interpolate", 1},
    {"OSDSetup", "DateTimeFmt", 2},       {"OSDSetup", "OSDUseItem", 15},
    {"ViewSetup", "ScreenResolution", 0}, {"ViewSetup", "DeinterlaceFilter", 1},
    {"ViewSetup", "OptImageRatio", 4},    {"Function", "EnableSound", 1},
};

} // namespace

const SetupManager::KeyInfo& SetupManager::keyInfo(Setting s) {
    return kKeys[index(s)];
}

SetupManager::SetupManager() {
    markAllMissing();
}

void SetupManager::markAllMissing() {
    for (auto& v : values_)
        v.store(missingValue, std::memory_order_relaxed);
    changed_.fill(false);
}

bool SetupManager::load() {
    loadFailure_.clear();
    IniFile file;
    if (!iniPath_.empty()) {
        IniFile::FileText read = IniFile::readFile(iniPath_);
        if (read.text)
            file = IniFile(std::move(*read.text));
        else if (read.error != ENOENT && read.error != ENOTDIR) // neither can hold a file: a first start
            loadFailure_ = std::generic_category().message(read.error);
    }
    // A save then fails for the same reason (the file is not overwritten unread): said once, by the load.
    saveFailure_ = loadFailure_;
    changed_.fill(false);
    for (int i = 0; i < settingCount; ++i) {
        const auto text = file.value(kKeys[i].section, kKeys[i].key);
        int v = text ? IniFile::parseInt(*text, missingValue) : missingValue;
        // An absent key and one whose parsed value is the marker are handled alike. After an
        // unreadable file this applies to all settings, so all are flagged.
        if (v == missingValue) {
            v = kKeys[i].defaultValue;
            changed_[i] = true;
        }
        values_[i].store(v, std::memory_order_relaxed);
    }
    return true;
}

void SetupManager::save() {
    bool any = false;
    for (int i = 0; i < settingCount; ++i)
        any = any || changed_[i];
    if (!any)
        return;
    // Without a settings file the values live in memory only.
    if (iniPath_.empty()) {
        changed_.fill(false);
        return;
    }
    int error = 0;
    // The file is read again at each save, so lines this class does not own, and edits made since
    // the load, are carried into the rewrite.
    IniFile::FileText old = IniFile::readFile(iniPath_);
    // Only an absent file counts as empty here. ENOTDIR, which load accepts as a first start, is
    // an error now because nothing can be written at such a path.
    if (!old.text && old.error != ENOENT) {
        error = old.error;
    } else {
        IniFile file(old.text.value_or(std::string()));
        for (int i = 0; i < settingCount; ++i)
            if (changed_[i])
                file.setValue(kKeys[i].section, kKeys[i].key,
                              std::to_string(values_[i].load(std::memory_order_relaxed)));
        IniFile::writeFile(iniPath_, file.text(), error);
    }
    if (error == 0) {
        changed_.fill(false);
        saveFailure_.clear();
        return;
    }
    std::string reason = std::generic_category().message(error);
    // The flags are still set at this point, so the next save tries again even though the repeated
    // reason is not passed on.
    if (reason == saveFailure_)
        return;
    saveFailure_ = reason;
    if (saveFailureHandler_)
        saveFailureHandler_(reason);
}

bool SetupManager::set(Setting s, int v) {
    // An equal value leaves the flag alone, so update with an unchanged value adds no write of its
    // own.
    if (value(s) == v)
        return false;
    values_[index(s)].store(v, std::memory_order_relaxed);
    changed_[index(s)] = true;
    return true;
}

void SetupManager::update(Setting s, int v) {
    set(s, v);
    save();
}

int SetupManager::getScreenSize(int& width, int& height) const {
    const int r = screenResolution();
    // The cast turns negatives into large numbers, so one comparison covers both ends: -1 becomes
    // 4294967295. The missing marker also lands here before the first load.
    if (static_cast<unsigned>(r) > 8u) {
        width = 720;
        height = 540;
    } else {
        screenSizeByIndex(r, width, height);
    }
    return r;
}

bool SetupManager::isWideScreenSize() const {
    const int r = screenResolution();
    // These rows are 480 x 272, 640 x 360 and 800 x 480.
    return r == 3 || r == 5 || r == 7;
}

SetupManager& setupManager() {
    // Built on the first call; C++ makes that initialisation happen once even when several threads
    // arrive together.
    static SetupManager instance;
    return instance;
}

void screenSizeByIndex(int index, int& width, int& height) {
    struct Size {
        int w, h;
    };
    static constexpr Size sizes[9] = {{720, 540}, {480, 320}, {480, 360}, {480, 272}, {576, 432},
                                      {640, 360}, {640, 480}, {800, 480}, {800, 600}};
    // The fallback is row 1, unlike getScreenSize, which answers 720 x 540 for an index out of
    // range and never reaches this one.
    const Size s = static_cast<unsigned>(index) < 9u ? sizes[index] : sizes[1];
    width = s.w;
    height = s.h;
}

bool isListedRecorderModel(std::uint16_t modelCode) {
    switch (modelCode) {
    case 53:
    case 90:
    case 110:
    case 111:
    case 130:
    case 220:
    case 240:
        return true;
    default:
        return false;
    }
}

bool isListedRecorderModel() {
    return isListedRecorderModel(setupManager().modelCode());
}

} // namespace Vorel
