#pragma once

// The player's settings store: eight integer settings kept in "ReelRunner.ini", loaded once when the main
// window starts and written back key by key when they change, and two values of the opened clip (the
// recorder model code and the second model value of the image header) that several parts consult.
// Values are atomics: the UI thread writes them, the playback threads read single values without a lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace Vorel {

class SetupManager {
public:
    // The marker of a value not read: a setting that holds it after a load takes its default.
    static constexpr int missingValue = 0x7FEFEFEF;
    static constexpr std::uint16_t noModelCode = 1000;

    enum class Setting {
        DrawMode,          // [ViewSetup] DrawModeEx
        Interpolate,       // [ViewSetup] Interpolate
        DateTimeFormat,    // [OSDSetup] DateTimeFmt: low 16 bits date type, high 16 bits time type
        OsdItems,          // [OSDSetup] OSDUseItem: 1 title, 2 time, 4 date, 8 trim black edges
        ScreenResolution,  // [ViewSetup] ScreenResolution: window picture size index 0..8
        DeinterlaceFilter, // [ViewSetup] DeinterlaceFilter
        AspectRatio,       // [ViewSetup] OptImageRatio
        EnableSound,       // [Function] EnableSound
    };
    static constexpr int settingCount = 8;

    struct KeyInfo {
        const char* section;
        const char* key;
        int defaultValue;
    };
    static const KeyInfo& keyInfo(Setting s);

    SetupManager();
    virtual ~SetupManager() = default;
    SetupManager(const SetupManager&) = delete;
    SetupManager& operator=(const SetupManager&) = delete;

    // An empty path reads every default and writes nothing.
    void setIniPath(std::string path) { iniPath_ = std::move(path); }
    const std::string& iniPath() const { return iniPath_; }

    // Every setting back to the missing marker, changed flags cleared.
    void markAllMissing();
    // Reads the eight keys; a missing one (or one holding the marker) takes its default and is flagged
    // changed, so the next save writes it. Writes nothing. Returns true. A file that is there but cannot
    // be read (a folder, no permission) leaves every default: loadFailure() says why.
    bool load();
    // Why the last load could not read the file (the system's text, "Is a directory"); empty when it read
    // it or there was none (also when its folder is a file). Saves failing for that reason are then not
    // reported again: whoever shows this says that changes are not saved.
    const std::string& loadFailure() const { return loadFailure_; }
    // Writes every changed setting ("%d") in one rewrite of the file and clears their flags. Unchanged keys
    // are not written. When the file cannot be written, or a file that is there cannot be read (the rewrite
    // would lose its other lines), nothing is written, the flags stay for the next save, and the failure
    // handler hears why: once, until a save succeeds or the reason changes.
    void save();
    // Called on the saving thread; the caller shows the reason elsewhere (the saver may hold locks).
    void setSaveFailureHandler(std::function<void(const std::string& reason)> handler) {
        saveFailureHandler_ = std::move(handler);
    }

    int value(Setting s) const { return values_[index(s)].load(std::memory_order_relaxed); }
    bool isChanged(Setting s) const { return changed_[index(s)]; }
    // Stores v and flags the setting changed when it differs from the stored value; returns whether it
    // did. The caller saves.
    bool set(Setting s, int v);
    // set, then save.
    void update(Setting s, int v);

    int drawMode() const { return value(Setting::DrawMode); }
    int interpolate() const { return value(Setting::Interpolate); }
    int dateTimeFormat() const { return value(Setting::DateTimeFormat); }
    int osdItems() const { return value(Setting::OsdItems); }
    int screenResolution() const { return value(Setting::ScreenResolution); }
    int deinterlaceFilter() const { return value(Setting::DeinterlaceFilter); }
    int aspectRatio() const { return value(Setting::AspectRatio); }
    bool soundEnabled() const { return value(Setting::EnableSound) != 0; }

    // The window's picture size for ScreenResolution: values above 8 (as unsigned, negatives included)
    // give 720 x 540. Returns the stored value, not clamped.
    int getScreenSize(int& width, int& height) const;
    // ScreenResolution is one of the wide sizes 3, 5 or 7.
    bool isWideScreenSize() const;

    // Of the opened clip, set when it is opened.
    std::uint16_t modelCode() const { return modelCode_.load(std::memory_order_relaxed); }
    std::uint32_t modelVariant() const { return modelVariant_.load(std::memory_order_relaxed); }
    void setModel(std::uint16_t code, std::uint32_t variant) {
        modelCode_.store(code, std::memory_order_relaxed);
        modelVariant_.store(variant, std::memory_order_relaxed);
    }

private:
    static constexpr std::size_t index(Setting s) { return static_cast<std::size_t>(s); }

    std::string iniPath_;
    std::string loadFailure_;
    std::string saveFailure_; // the last reason the handler heard
    std::function<void(const std::string&)> saveFailureHandler_;
    std::array<std::atomic<int>, settingCount> values_;
    std::array<bool, settingCount> changed_{};
    std::atomic<std::uint16_t> modelCode_{1};
    std::atomic<std::uint32_t> modelVariant_{0};
};

// The process's one settings store.
SetupManager& setupManager();

// Window picture sizes by ScreenResolution index 0..8; an index without a row (1 included) gives 480 x 320.
void screenSizeByIndex(int index, int& width, int& height);

// The output sizes the video export offers.
struct VideoSizeEntry {
    int width;
    int height;
    const char* label;
};
inline constexpr std::array<VideoSizeEntry, 12> videoSizeTable = {{
    {320, 240, "320 x 240 (QVGA)"},
    {352, 288, "352 x 288 (CIF)"},
    {400, 240, "400 x 240 (WQVGA)"},
    {400, 300, "400 x 300"},
    {480, 320, "480 x 320"},
    {480, 360, "480 x 360"},
    {480, 272, "480 x 272"},
    {576, 432, "576 x 432"},
    {640, 360, "640 x 360"},
    {640, 480, "640 x 480 (VGA)"},
    {800, 480, "800 x 480 (WVGA)"},
    {800, 600, "800 x 600 (SVGA)"},
}};

// The opened clip's recorder model (kept by the settings store) is one whose frames the pipeline paces
// at a base interval of 1 ms: 53, 90, 110, 111, 130, 220 or 240.
bool isListedRecorderModel();
bool isListedRecorderModel(std::uint16_t modelCode);

} // namespace Vorel
