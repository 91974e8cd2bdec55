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
    QStringList existing;
    const QFileInfo chosen(path);
    if (chosen.exists() || chosen.isSymLink())
        existing << chosen.fileName();
    if (request.alsoReplaced)
        for (const QString& other : request.alsoReplaced(path))
            existing << QFileInfo(other).fileName();
    if (existing.isEmpty())
        return path;
    if (messageSink().question(parent, request.caption, replaceQuestion(existing), false) !=
        MessageSink::Answer::Yes)
        return QString();
    return path;
}

QString replaceQuestion(const QStringList& existing) {
    if (existing.size() == 1)
        return QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(existing[0]);
    if (existing.size() <= replaceQuestionNames)
        return QStringLiteral("These files already exist:\n%1\nDo you want to replace them?")
            .arg(existing.join(QLatin1Char('\n')));
    // A long series: its count, its first names and its last ones (where files of other origins
    // would sort), so that the question stays the height of a few lines.
    const int head = replaceQuestionNames - 3, tail = 2;
    QStringList shown = existing.mid(0, head);
    shown << QStringLiteral("... (%1 more)").arg(existing.size() - head - tail);
    shown << existing.mid(existing.size() - tail);
    return QStringLiteral("These %1 files already exist:\n%2\nDo you want to replace them?")
        .arg(existing.size())
        .arg(shown.join(QLatin1Char('\n')));
}

} // namespace Vorel
