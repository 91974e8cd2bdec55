/*
 * Builds the About box as a fixed grid of labels and one button, and paints the program's icon in
 * code. The constructor calls the static icon painter twice, at 16 pixels for the window and 32
 * for the label, so no image file is needed.
 */
#include "app/CAboutDlg.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include <cmath>

namespace Vorel {

QImage CAboutDlg::programIcon(int size) {
    // A film reel: a dark disc with five holes around the hub.
    QImage img(size, size, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so without this fill the corners outside the disc
    // would show garbage.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(40, 60, 90));
    p.setPen(Qt::NoPen);
    // The half-pixel inset keeps the smoothed edge inside the image: at size 16 the disc spans 0.5
    // to 15.5.
    p.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
    p.setBrush(QColor(230, 230, 230));
    const double c = size / 2.0, r = size * 0.28, hole = size * 0.16;
    for (int i = 0; i < 5; ++i) {
        const double a = i * 2 * 3.14159265358979 / 5;
        // The holes sit 72 degrees apart and reach 0.36 of the size from the centre, well within
        // the disc's radius of nearly 0.5.
        p.drawEllipse(QPointF(c + r * std::cos(a), c + r * std::sin(a)), hole / 2, hole / 2);
    }
    p.drawEllipse(QPointF(c, c), size * 0.05, size * 0.05);
    return img;
}

CAboutDlg::CAboutDlg(const QString& versionText, QWidget* parent) : ToolDialog(parent, false) {
    setObjectName("100");
    setWindowTitle("About Reel Runner");
    setWindowIcon(QIcon(QPixmap::fromImage(programIcon(16))));
    auto* grid = new QGridLayout(this);
    auto* icon = withId(new QLabel(this), 200);
    icon->setPixmap(QPixmap::fromImage(programIcon(32)));
    // Spans both rows, beside the name and the description.
    grid->addWidget(icon, 0, 0, 2, 1);
    grid->addWidget(withId(new QLabel("Reel Runner", this), 2056), 0, 1);
    grid->addWidget(withId(new QLabel("Player of exported security-recorder video", this), 2058), 1, 1);
    grid->addWidget(new QLabel("Ver.", this), 0, 2);
    grid->addWidget(withId(new QLabel(versionText, this), 2057), 0, 3);
    auto* ok = withId(new QPushButton(tr2(10030), this), 1);
    connect(ok, &QPushButton::clicked, this, &CAboutDlg::accept);
    grid->addWidget(ok, 1, 3);
}

} // namespace Vorel
