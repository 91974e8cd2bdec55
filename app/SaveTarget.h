#pragma once

// The file an export is to write, asked as the user means it: the name gets the export's suffix before
// anything is checked, and when that file (or any other file the export would write over, such as the
// other members of a split series) already exists, one question names them all before anything is done.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace Vorel {

struct SaveTargetRequest {
    QString caption;
    QString filter; // as QFileDialog takes it: "Name (*.ext)"
    QString suffix; // without the dot: "exe", "avi"
    // What the user typed in the save dialog, or empty when cancelled. Unset: a non-native save dialog
    // with the suffix as its default (tests set it, so nothing blocks in exec()).
    std::function<QString(QWidget* parent)> typed;
    // Existing files other than the chosen one that an export to path would replace.
    std::function<QStringList(const QString& path)> alsoReplaced;
    // Of those, the ones the export removes when it does not write over them (the members of an older
    // series past the new series' end, which is not known before the export): the question names them as
    // removed.
    bool alsoReplacedMayBeRemoved = false;
    // A name the export will not write (it has told the user why): nothing is chosen and no replace
    // question is asked. Given the name with its suffix.
    std::function<bool(const QString& path)> refused;
};

// The name with ".<suffix>" added unless it already ends so (in any letter case).
QString withSuffix(const QString& name, const QString& suffix);

// The full path to write, or empty when the user cancelled or would not replace what exists.
QString chooseSaveTarget(QWidget* parent, const SaveTargetRequest& request);

// The most file names the replace question lists one by one.
inline constexpr int replaceQuestionNames = 8;
// The replace question for existing file names (at least one, in the order the export writes them): each
// name when there are at most replaceQuestionNames, else the count, the first names and the last two, so
// that the box fits the screen however long the series.
// removable, of the same files, are named as removed where the export does not write over them.
QString replaceQuestion(const QStringList& existing, const QStringList& removable = {});

} // namespace Vorel
