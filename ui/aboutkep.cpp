#include "aboutkep.h"

#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QTextEdit>
#include <QToolButton>

#include "application_setup.h"
#include "ui_tabout.h"

Tabout::Tabout(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::Tabout>()) {
    ui_->setupUi(this);
    // The caption only: no window menu, no minimise, maximise or close
    // button where the window manager allows it. A close it insists on acts
    // as the BACK button (QDialog hides the window either way).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(417, 347);
    ui_->SpeedButton1->setIcon(quarn::ui::glyphIcon(ui_->SpeedButton1->icon()));
    ui_->SpeedButton1->setAccessibleName(QStringLiteral("Back"));
    ui_->Image1->setAccessibleName(QStringLiteral("Quarn, secure file eraser"));
    ui_->Image1->setAccessibleDescription(
        QStringLiteral("Deletes files securely after the DoD 5220.22-M method of the United States "
                       "Department of Defense: repeated renaming, filling with random content, and "
                       "filling with one base pattern and then with its complement."));
    ui_->Memo1->setAccessibleName(QStringLiteral("Disclaimer"));
    ui_->Label1->setText(QStringLiteral("Version " QUARN_VERSION));
    ui_->Label1->setAccessibleName(QStringLiteral("Version"));
    showBanner();
    connect(ui_->SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
}

Tabout::~Tabout() = default;

void Tabout::showModal() {
    if (place_) {
        move(*place_);
    } else if (const QScreen* screen = this->screen()) {
        const QRect desktop = screen->virtualGeometry();
        move(desktop.center() - QPoint(width() / 2, height() / 2));
    }
    exec();
}

void Tabout::SpeedButton1Click() { reject(); }

void Tabout::showBanner() {
    // The banner at its own size and at twice it; the screen's density
    // picks one (and scales the larger for anything between).
    QIcon banner;
    banner.addFile(QStringLiteral(":/pictures/banner.png"));
    banner.addFile(QStringLiteral(":/pictures/banner@2x.png"));
    ui_->Image1->setPixmap(banner.pixmap(ui_->Image1->size(), devicePixelRatioF()));
}

void Tabout::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The window may have come to a screen of another density since.
    if (ui_->Image1->pixmap().devicePixelRatio() != devicePixelRatioF())
        showBanner();
    ui_->Memo1->setFocus();
}

void Tabout::hideEvent(QHideEvent* event) {
    place_ = pos();
    QDialog::hideEvent(event);
}
