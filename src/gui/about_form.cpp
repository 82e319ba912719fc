/*
 * Builds a fixed-layout dialog whose widgets are all placed by pixel coordinates, without a layout
 * manager. The constructor does nearly all the work: it fills Panel1 with labels and rules through
 * two local helpers, then adds the button beneath. Afterwards only two clicks matter: one closes
 * the dialog, the other hands the home page address to the desktop's URL handler.
 */
#include "gui/about_form.h"

#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "gui/fonts.h"
#include "gui/kit/desktop_shade.h"
#include "gui/kit/handler_guard.h"
#include "gui/kit/picture_label.h"
#include "gui/pictures.h"
#include "gui/program_info.h"

void openHomePage() {
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(program::kHomePageAddress)));
}

namespace {

// The font is set before adjustSize(), which measures the caption in it; with no layout here,
// nothing else would size the label.
QLabel* text(QWidget* parent, const QString& caption, int left, int top, const QFont& font) {
    auto* label = new QLabel(caption, parent);
    label->setFont(font);
    label->move(left, top);
    label->adjustSize();
    return label;
}

// `top` is where the line shows, not the frame's edge: HLine draws mid-height, so 56 gives a frame
// from 52 to 60 with its line at 56.
void rule(QWidget* parent, int left, int top) {
    auto* line = new QFrame(parent);
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    line->setGeometry(left, top - 4, 220, 9);
}

}  // namespace

TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(tr("About"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setFont(fonts::ui());
    // 465 x 323 with the frame of a sizeable window.
    resize(449, 285);

    Panel1 = new QWidget(this);
    Panel1->setGeometry(0, 0, 449, 233);
    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(16, 13, 120, 120);
    Image1->setPixmap(pictures::aboutLogo());
    LabelTitle = text(Panel1, tr("Modbus RTU Test Program"), 157, 20, fonts::chinese(21, true));
    LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
    rule(Panel1, 160, 56);
    LabelVersion = text(Panel1, tr("版本：%1").arg(QString::fromLatin1(program::kAboutVersion)),
                        160, 64, fonts::chinese(12));
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    rule(Panel1, 160, 120);
    // Built here rather than by text(), which returns a plain QLabel without the clicked signal
    // connected below.
    LabelHomepage = new kit::PictureLabel(
        tr("Web：%1").arg(QString::fromUtf8(program::kHomePageAddress)), Panel1);
    LabelHomepage->setObjectName(QStringLiteral("LabelHomepage"));
    LabelHomepage->setFont(fonts::chinese(12));
    LabelHomepage->move(160, 136);
    LabelHomepage->adjustSize();
    // Blue as a link is, in a blue that the dark palette's window leaves readable.
    LabelHomepage->setStyleSheet(
        QStringLiteral("color: %1").arg(kit::linkColour(palette()).name()));
    LabelHomepage->setCursor(Qt::PointingHandCursor);
    connect(LabelHomepage, &kit::PictureLabel::clicked, this,
            kit::guard([this] { LabelHomepageClick(); }));
    rule(Panel1, 160, 168);
    Label4 = text(Panel1, QString::fromUtf8(program::kCopyright), 160, 184, fonts::chinese(12));
    Label5 = text(Panel1, QString::fromUtf8(program::kCompany), 160, 208, fonts::chinese(12));

    Button1 = new QPushButton(tr("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFont(fonts::chinese(12));
    Button1->setGeometry(160, 240, 75, 25);
    Button1->setDefault(true);
    Button1->setFocus();
    connect(Button1, &QPushButton::clicked, this, kit::guard([this] { Button1Click(); }));

    // Needs the size set by resize(): rect() is then 449 x 285 with its centre at (224, 142), so
    // an owner centred at (800, 500) puts the dialog at (576, 358).
    if (owner) move(owner->geometry().center() - rect().center());
}

// Closes with the Rejected result, just as Escape does.
void TAboutForm::Button1Click() { reject(); }

void TAboutForm::LabelHomepageClick() { openHomePage(); }
