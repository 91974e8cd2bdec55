#include "app/SaveTarget.h"

#include "app/MessageSink.h"

#include <QFileDialog>
#include <QFileInfo>

namespace Vorel {

QString withSuffix(const QString& name, const QString& suffix) {
    const QString tail = QStringLiteral(".") + suffix;
    if (name.isEmpty() || name.endsWith(tail, Qt::CaseInsensitive))
        return name;
    return name + tail;
}

namespace {

QString runDialog(QWidget* parent, const SaveTargetRequest& request) {
    QFileDialog d(parent, request.caption);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    // Our own question follows, once the suffix is on the name; the dialog's own would ask about the name
    // as typed.
    d.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    d.setDefaultSuffix(request.suffix);
    d.setNameFilter(request.filter);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return QString();
    return d.selectedFiles().first();
}

} // namespace

QString chooseSaveTarget(QWidget* parent, const SaveTargetRequest& request) {
    const QString typed = request.typed ? request.typed(parent) : runDialog(parent, request);
    const QString path = withSuffix(typed, request.suffix);
    if (path.isEmpty())
        return path;
    if (request.refused && request.refused(path))
        return QString();
    QStringList existing, removable;
    const QFileInfo chosen(path);
    if (chosen.exists() || chosen.isSymLink())
        existing << chosen.fileName();
    if (request.alsoReplaced)
        for (const QString& other : request.alsoReplaced(path)) {
            existing << QFileInfo(other).fileName();
            if (request.alsoReplacedMayBeRemoved)
                removable << existing.back();
        }
    if (existing.isEmpty())
        return path;
    if (messageSink().question(parent, request.caption, replaceQuestion(existing, removable), false) !=
        MessageSink::Answer::Yes)
        return QString();
    return path;
}

namespace {

// The names one by one when there are at most replaceQuestionNames, else the first ones, the count of
// those between and the last two (where files of other origins would sort).
QStringList shortened(const QStringList& names) {
    if (names.size() <= replaceQuestionNames)
        return names;
    const int head = replaceQuestionNames - 3, tail = 2;
    QStringList shown = names.mid(0, head);
    shown << QStringLiteral("... (%1 more)").arg(names.size() - head - tail);
    shown << names.mid(names.size() - tail);
    return shown;
}

} // namespace

QString replaceQuestion(const QStringList& existing, const QStringList& removable) {
    QString removed;
    if (!removable.isEmpty())
        removed = QStringLiteral("\nThose the new series does not reach are removed, not replaced: %1.")
                      .arg(shortened(removable).join(QStringLiteral(", ")));
    if (existing.size() == 1)
        return QStringLiteral("%1 already exists.%2\nDo you want to replace it?").arg(existing[0], removed);
    // A long series: its count, its first names and its last ones, so that the question stays the height
    // of a few lines.
    const QString count =
        existing.size() <= replaceQuestionNames ? QString() : QStringLiteral(" %1").arg(existing.size());
    return QStringLiteral("These%1 files already exist:\n%2%3\nDo you want to replace them?")
        .arg(count, shortened(existing).join(QLatin1Char('\n')), removed);
}

} // namespace Vorel
