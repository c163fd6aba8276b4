#include "voltnincs_progi.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <exception>

#include "aboutkep.h"
#include "ui_tgyako.h"

using namespace quarn;

Tgyako::Tgyako(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::Tgyako>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(273, 405);

    for (QToolButton* button : {ui_->sorki, ui_->listaurit, ui_->nagygomb})
        button->setIcon(ui::glyphIcon(button->icon()));

    status_ = std::make_unique<ui::LabelStatusLine>(ui_->statusz);
    fileBar_ = std::make_unique<ui::BarBinding>(ui_->fajlbar);
    overallBar_ = std::make_unique<ui::BarBinding>(ui_->mindbar);
    nagygomb_ = std::make_unique<ui::ButtonBinding>(ui_->nagygomb);
    sorki_ = std::make_unique<ui::ButtonBinding>(ui_->sorki);
    listaurit_ = std::make_unique<ui::ButtonBinding>(ui_->listaurit);
    controls_ = std::unique_ptr<WindowControls>(new WindowControls{
        *status_, *fileBar_, *overallBar_, *nagygomb_, *sorki_, *listaurit_, boxes_, pump_});
    area_ = std::make_unique<ui::PlainTextListArea>(ui_->gyaknivalo);

    connect(ui_->sorki, &QToolButton::clicked, this, [this] { edge([this] { sorkiClick(); }); });
    connect(ui_->listaurit, &QToolButton::clicked, this,
            [this] { edge([this] { listauritClick(); }); });
    connect(ui_->nagygomb, &QToolButton::clicked, this,
            [this] { edge([this] { nagygombClick(); }); });
    // The list area takes no drops of its own: they reach the window.
    ui_->gyaknivalo->setAcceptDrops(false);
    ui_->gyaknivalo->viewport()->setAcceptDrops(false);
    ui_->gyaknivalo->installEventFilter(this);
    ui_->gyaknivalo->viewport()->installEventFilter(this);

    aboutAction_ = new QAction(QStringLiteral("About &Quarn"), this);
    aboutAction_->setShortcut(QKeySequence(Qt::Key_F1));
    aboutAction_->setShortcutContext(Qt::WindowShortcut);
    connect(aboutAction_, &QAction::triggered, this,
            [this] { edge([this] { SystemCommand(kAboutCommand); }); });
    addAction(aboutAction_);

    // Accessible names say what the glyphs say.
    ui_->sorki->setAccessibleName(QStringLiteral("Save actual"));
    ui_->sorki->setAccessibleDescription(ui_->sorki->toolTip());
    ui_->listaurit->setAccessibleName(QStringLiteral("Clear the list"));
    ui_->nagygomb->setAccessibleName(QStringLiteral("Wipe out"));
    ui_->gyaknivalo->setAccessibleName(QStringLiteral("Files to wipe out"));
    ui_->statusz->setAccessibleName(QString());
    ui_->fajlbar->setAccessibleName(QStringLiteral("This file"));
    ui_->mindbar->setAccessibleName(QStringLiteral("All files"));

    FormCreate();

    // Centred on the whole desktop.
    if (const QScreen* screen = this->screen()) {
        const QRect desktop = screen->virtualGeometry();
        move(desktop.center() - QPoint(width() / 2, height() / 2));
    }
    ui_->gyaknivalo->setFocus();
}

Tgyako::~Tgyako() = default;

void Tgyako::bind(WipeList& list, WipeRun& run, Tabout& about) {
    list_ = &list;
    run_ = &run;
    about_ = &about;
}

void Tgyako::FormCreate() {
    setAcceptDrops(true);
    // The bars' colours come with the layout; hide both.
    ui_->fajlbar->hide();
    ui_->mindbar->hide();
}

void Tgyako::FormClose() {
    closing_ = true;
    setAcceptDrops(false);
}

template <class Handler> void Tgyako::edge(Handler&& handler) {
    ++depth_;
    try {
        handler();
    } catch (const std::exception& error) {
        ui::showDefaultError(error.what());
    } catch (...) {
        ui::showDefaultError("");
    }
    --depth_;
    if (depth_ == 0 && closePending_) {
        closePending_ = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void Tgyako::FilesDropped(const std::vector<std::string>& names) { list_->FilesDropped(names); }

void Tgyako::sorkiClick() { list_->sorkiClick(); }

void Tgyako::listauritClick() { list_->listauritClick(); }

void Tgyako::gyaknivaloClick() { list_->gyaknivaloClick(); }

void Tgyako::nagygombClick() { run_->nagygombClick(); }

void Tgyako::SystemCommand(int command) {
    if (command == kAboutCommand && about_)
        about_->showModal();
}

std::vector<std::string> Tgyako::droppedNames(const QMimeData* mime) {
    std::vector<std::string> names;
    if (!mime || !mime->hasUrls())
        return names;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        // The path's exact bytes: percent-decoding the encoded form keeps
        // bytes that are not UTF-8 as they are.
        const QByteArray path =
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (!path.isEmpty())
            names.emplace_back(path.constData(), static_cast<std::size_t>(path.size()));
    }
    return names;
}

void Tgyako::closeEvent(QCloseEvent* event) {
    FormClose();
    if (depth_ > 0) {
        // A run or a box is under way: the window stays until it returns.
        closePending_ = true;
        event->ignore();
        return;
    }
    event->accept();
}

void Tgyako::showAboutMenu(QMenu* menu, const QPoint& at) {
    menu->addAction(aboutAction_);
    menu->exec(at);
}

void Tgyako::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    showAboutMenu(&menu, event->globalPos());
}

void Tgyako::dragEnterEvent(QDragEnterEvent* event) {
    if (!closing_ && !droppedNames(event->mimeData()).empty())
        event->acceptProposedAction();
}

void Tgyako::dragMoveEvent(QDragMoveEvent* event) {
    if (!closing_ && !droppedNames(event->mimeData()).empty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void Tgyako::dropEvent(QDropEvent* event) {
    if (closing_)
        return;
    std::vector<std::string> names = droppedNames(event->mimeData());
    if (names.empty())
        return;
    event->acceptProposedAction();
    // Handled as an event of its own, so the drag source is answered at once
    // even when the drop shows a box.
    QTimer::singleShot(0, this, [this, names = std::move(names)] {
        if (!closing_)
            edge([&] { FilesDropped(names); });
    });
}

bool Tgyako::eventFilter(QObject* watched, QEvent* event) {
    // A right-click reaches the list area's viewport, the menu key the
    // list area itself.
    const bool listArea = watched == ui_->gyaknivalo || watched == ui_->gyaknivalo->viewport();
    if (listArea && event->type() == QEvent::ContextMenu) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        std::unique_ptr<QMenu> menu(ui_->gyaknivalo->createStandardContextMenu(menuEvent->pos()));
        menu->addSeparator();
        showAboutMenu(menu.get(), menuEvent->globalPos());
        return true;
    }
    if (watched == ui_->gyaknivalo->viewport()) {
        if (event->type() == QEvent::MouseButtonPress)
            listPressed_ = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        if (event->type() == QEvent::MouseButtonRelease && listPressed_ &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            listPressed_ = false;
            const bool inside = ui_->gyaknivalo->viewport()->rect().contains(
                static_cast<QMouseEvent*>(event)->position().toPoint());
            if (inside) {
                // After the text box has handled the release itself.
                QTimer::singleShot(0, this, [this] { edge([this] { gyaknivaloClick(); }); });
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
