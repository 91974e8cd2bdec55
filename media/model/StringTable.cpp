/*
 * Turns a numeric id into its English text through a constant table compiled into the program.
 * Both public functions share one binary search, which works only while the ids rise strictly, and
 * a compile-time check over the whole table enforces that. Nothing here changes at run time, so
 * lookups need no lock as long as each caller passes its own output string.
 */
#include "media/model/StringTable.h"

#include <algorithm>
#include <iterator>

namespace Vorel {

namespace {

// The text points at a string literal, which lives as long as the program, so an entry owns
// nothing and the table can be a compile-time constant.
struct StringEntry {
    int id;
    const char* text;
};

// English texts by id, sorted by id.
constexpr StringEntry kStrings[] = {
    {2008, "Play"},
    {2084, "Goto"},
    {10001, "No channel information."},
    {10002, "Not supported mode: return to previous mode."},
    {10003, "Failed to save in file."},
    {10004, "Failed to open data file."},
    {10005, "Failed to get reel cast file size information."},
    {10006, "Invalid clip file."},
    {10007, "Failed to open storage."},
    {10008, "Wrong Password."},
    {10009, "Color depth should be more than 24bit."},
    {10010, "No recorded data."},
    {10011, "Failed to build the DirectDraw."},
    {10012, "Failed to initialize DirectDraw surface."},
    {10013, "Failed to restore screen mode."},
    {10014, "Failed to initialize full screen mode."},
    {10015, "Invalid frame loaded."},
    {10016, "Screen creation failed."},
    {10017, "&About ReelRunner..."},
    {10018, "Date/Time Format"},
    {10019, "Date/Time"},
    {10020, "Date Format"},
    {10021, "Time Format"},
    {10022, "Title"},
    {10023, "Date Info"},
    {10024, "Time Info"},
    {10025, "OSD Setup"},
    {10026, "24 hours"},
    {10027, "12 hours (AM/PM)"},
    {10028, "AM"},
    {10029, "PM"},
    {10030, "OK"},
    {10031, "Cancel"},
    {10032, "Close"},
    {10033, "Image Processing"},
    {10034, "Brightness:"},
    {10035, "Blur:"},
    {10036, "Sharpen:"},
    {10037, "Frame Info"},
    {10038, "Channel:"},
    {10039, "Title:"},
    {10040, "Time:"},
    {10041, "Type:"},
    {10042, "Size:"},
    {10043, "Resolution:"},
    {10044, "Password Check"},
    {10045, "Enter Password :"},
    {10051, "Anti-Aliasing Screen"},
    {10052, "Password"},
    {10053, "Confirm Password"},
    {10056, "The new and confirmed passwords do not match.\nPlease type them again."},
    {10057, "Select a Range"},
    {10058, "From"},
    {10059, "To"},
    {10062, "Invalid Time Range."},
    {10063, "All"},
    {10064, "Camera"},
    {10065, "Progress"},
    {10066, "Start"},
    {10067, "Stop"},
    {10068, "There is no data in the selected interval."},
    {10069, "There is no recorded image."},
    {10070, "Save as Reel-Cast"},
    {10071, "Include Text-In Data"},
    {10072, "Save Password"},
    {10073, "There is not sufficient disk space."},
    {10074, "Reel-Cast saving is completed."},
    {10075, "Reel-Cast saving is canceled."},
    {10076, "Not Enough Space in %s.\nDo you want to continue using the available space?"},
    {10077, "Incomplete reel-cast file will be deleted.\nDo you want to stop reel-cast?"},
    {10078, "Estimating File Size..."},
    {10079, "Building File..."},
    {10080, "Formatting Storage..."},
    {10081, "Copying Clip..."},
    {10082, "Copying ReelRunner..."},
    {10083, "Save as Image"},
    {10084, "Save Reel-Cast Log"},
    {10088, "Not support this version of OS."},
    {10092, "Reel-Cast"},
    {10093, "User"},
    {10094, "Time"},
    {10095, "Duration"},
    {10096, "Reel-Cast Log"},
    {10097, "Save as Video"},
    {10098, "Failed open file."},
    {10099, "Failed create file."},
    {10100, "Occured unknown error."},
    {10101, "There is not sufficient space at storage media."},
    {10102, "There is not enough memory to complete the operation."},
    {10103, "Include Audio Data"},
    {10104, "Saving video is not completed.\nDo you want to complete by saving partial video?"},
    {10105, "Failed create video stream."},
    {10106, "Compression is not supported for this type of data."},
    {10107, "Video Saving Complete."},
    {10108, "Saving video is completed by limit size."},
    {10109, "Codec Setup"},
    {10110, "Codec"},
    {10111, "Size"},
    {10112, "Keyframe"},
    {10113, "Quality"},
    {10114, "Max File Size"},
    {10115, "Limit File Size"},
    {10116, "Save Split File"},
    {10117, "View Proceeding Frames"},
    {10118, "Include Image Info."},
    {10119, "Save as Image (Actual Size)"},
    {10120, "Not Use"},
    {11001, "Print"},
    {11002, "Frame Info"},
    {11003, "Image Processing"},
    {11004, "Drawing Mode"},
    {11005, "Screen Size"},
    {11006, "OSD Setup..."},
    {11007, "Enable Audio"},
    {11008, "Anti-Aliasing Screen"},
    {11009, "Show Text-In"},
    {11010, "Deinterlacing"},
    {11011, "YUV420 (Fast)"},
    {11012, "Normal"},
    {11013, "Double"},
    {11014, "Play Speed Control"},
    {11015, "Aspect Ratio"},
    {11016, "Fit to Screen"},
    {11017, "Original Ratio"},
    {11018, "Actual Size (x1)"},
    {11030, "Soften Filter"},
    {11031, "Sharpen Filter"},
    {11032, "Edge Detect Filter   "},
    {11055, "Text-In"},
    {11056, "Select a Segment"},
    {11058, "Date"},
    {11060, "Trim The Black(noise) Edges"},
    {11061, "Site Name"},
    {31092, "Frames"},
    {31100, "MBytes"},
    {31105, "Text-In"},
};

// Compares each id with the one before it. Equal ids fail as well as falling ones, because the
// search would only ever reach the first of two entries with the same id. The same text under two
// ids is fine, as with "Frame Info" at 10037 and 11002.
constexpr bool sortedById() {
    // Starts at 1 so that i - 1 is a valid index on the first pass.
    for (std::size_t i = 1; i < std::size(kStrings); ++i)
        if (kStrings[i - 1].id >= kStrings[i].id)
            return false;
    return true;
}
// A new entry has to go in at its place by id, or the build stops here. Gaps in the numbering are
// allowed, such as the one from 10045 to 10051.
static_assert(sortedById(), "the string table must stay sorted by id");

// Returns a pointer into the table, or null when no entry has this id.
const StringEntry* find(int id) {
    // The search stops at the first entry whose id is not below the wanted one, which is not yet
    // proof of a match: 10046 lands on 10051.
    const auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                                     [](const StringEntry& e, int v) { return e.id < v; });
    // The end test must come first, since an id above the last one, 31105, leaves nothing to
    // dereference. The id comparison then turns a near miss such as 10046 into null.
    return it != std::end(kStrings) && it->id == id ? it : nullptr;
}

} // namespace

// Since a missing id leaves out alone, a caller can put a fallback text there before the call.
bool loadString(int id, std::string& out) {
    const StringEntry* e = find(id);
    if (!e)
        return false;
    // Replaces whatever out held with a copy, so the caller may edit it without touching the
    // table. The text comes out exactly as stored: the %s in 10076 is still to be filled in by the
    // caller, and line breaks and the ampersand in 10017 are kept.
    out = e->text;
    return true;
}

// Suits callers that need no separate sign of a missing id; loadString reports one through its
// result.
std::string loadStringCopy(int id) {
    std::string s;
    // The result can be ignored because s starts empty and a failed lookup does not write to it.
    loadString(id, s);
    return s;
}

} // namespace Vorel
