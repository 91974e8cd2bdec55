#include "media/model/SetupManager.h"

#include "platform/IniFile.h"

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
    for (int i = 0; i < settingCount; ++i)
        values_[i].store(IniFile::readInt(iniPath_, kKeys[i].section, kKeys[i].key, missingValue),
                         std::memory_order_relaxed);
    changed_.fill(false);
    for (int i = 0; i < settingCount; ++i) {
        if (values_[i].load(std::memory_order_relaxed) == missingValue) {
            values_[i].store(kKeys[i].defaultValue, std::memory_order_relaxed);
            changed_[i] = true;
        }
    }
    return true;
}

void SetupManager::save() {
    for (int i = 0; i < settingCount; ++i) {
        if (!changed_[i])
            continue;
        // Without a settings file the values live in memory only.
        if (!iniPath_.empty())
            IniFile::writeString(iniPath_, kKeys[i].section, kKeys[i].key,
                                 std::to_string(values_[i].load(std::memory_order_relaxed)));
        changed_[i] = false;
    }
}

bool SetupManager::set(Setting s, int v) {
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
    return r == 3 || r == 5 || r == 7;
}

SetupManager& setupManager() {
    static SetupManager instance;
    return instance;
}

void screenSizeByIndex(int index, int& width, int& height) {
    struct Size {
        int w, h;
    };
    static constexpr Size sizes[9] = {{720, 540}, {480, 320}, {480, 360}, {480, 272}, {576, 432},
                                      {640, 360}, {640, 480}, {800, 480}, {800, 600}};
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
