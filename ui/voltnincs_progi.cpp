#include "voltnincs_progi.h"

#include <exception>
#include <fstream>
#include <optional>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QHelpEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QTextBlock>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QWindow>

#include "aboutkep.h"
#include "application_setup.h"
#include "quarn/platform/exact_name.h"
#include "quarn/platform/private_file.h"
#include "ui_tgyako.h"

using namespace quarn;

namespace {

// Brings `dialog` to the front when it is open: one dialog of a kind at a
// time. Whether it was open.
bool raisedIfOpen(QFileDialog* dialog) {
    if (!dialog)
        return false;
    dialog->raise();
    dialog->activateWindow();
    return true;
}

// A file dialog of `parent`'s titled `title`, deleted once closed.
QFileDialog* newFileDialog(QWidget* parent, const QString& title) {
    auto* dialog = new QFileDialog(parent, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return dialog;
}

// A path from a dialog, as the file system takes it.
std::string localPath(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The widgets show what a handler did once it returns, whichever way.
struct ShownOnReturn {
    ShownOnReturn() = default;
    ShownOnReturn(const ShownOnReturn&) = delete;
    ShownOnReturn& operator=(const ShownOnReturn&) = delete;
    ~ShownOnReturn() { ui::FrameBound::showAll(); }
};

}  // namespace

Tgyako::Tgyako(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::Tgyako>()), boxes_(this) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(273, 405);

    for (QToolButton* button : {ui_->sorki, ui_->listaurit, ui_->nagygomb})
        button->setIcon(ui::glyphIcon(button->icon()));
    // `sorki`'s hint comes with the layout; the other two glyphs say what
    // they do the same way.
    ui_->listaurit->setToolTip(QStringLiteral("Clear the list"));
    ui_->nagygomb->setToolTip(QStringLiteral("Wipe out every file in the list"));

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

    // Every command has its item in the context menu; the menu key or
    // Shift+F10 opens it at the caret.
    addAction_ =
        addCommand(QStringLiteral("&Add files..."), QKeySequence::Open, [this] { addFiles(); });
    // Its key is "f": "a" belongs to "Add files...".
    addFolderAction_ =
        addCommand(QStringLiteral("Add &folder..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O),
                   [this] { addFolder(); });
    // Delete does what `sorki` does, and only while `sorki` can be clicked.
    removeAction_ =
        addCommand(QStringLiteral("&Remove from the list"), QKeySequence(Qt::Key_Delete), [this] {
            if (ui_->sorki->isEnabled())
                sorkiClick();
        });
    clearAction_ = addCommand(QStringLiteral("C&lear the list"), QKeySequence(), [this] {
        if (ui_->listaurit->isEnabled())
            listauritClick();
    });
    wipeAction_ =
        addCommand(QStringLiteral("&Wipe out"), QKeySequence(), [this] { nagygombClick(); });
    trashAction_ =
        addCommand(QStringLiteral("Shred the T&rash..."), QKeySequence(), [this] { listTrash(); });
    freeSpaceAction_ = addCommand(QStringLiteral("Wipe free &space..."), QKeySequence(),
                                  [this] { chooseFreeSpaceFolder(); });
    saveReportAction_ = addCommand(QStringLiteral("Save re&port..."), QKeySequence(),
                                   [this] { chooseReportFile(); });
    // Not through a handler's edge: it must act inside the fill's own pump.
    // Its key is "t": "s" belongs to "Wipe free space...", and a key that two
    // entries share only moves between them.
    stopAction_ = new QAction(QStringLiteral("S&top"), this);
    stopAction_->setShortcut(QKeySequence(Qt::Key_Escape));
    stopAction_->setShortcutContext(Qt::WindowShortcut);
    stopAction_->setEnabled(false);
    connect(stopAction_, &QAction::triggered, this, [this] { stopRuns(); });
    addAction(stopAction_);
    for (QToolButton* button : {ui_->sorki, ui_->listaurit, ui_->nagygomb})
        button->installEventFilter(this);
    auto* menuAction = new QAction(this);
    menuAction->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10));
    menuAction->setShortcutContext(Qt::WindowShortcut);
    connect(menuAction, &QAction::triggered, this, [this] {
        ui::FrameBound::showAll();  // the caret where the list put it
        const QPoint at = ui_->gyaknivalo->cursorRect().bottomLeft();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at,
                                ui_->gyaknivalo->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(ui_->gyaknivalo, &event);
    });
    addAction(menuAction);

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
    ui_->listaurit->setAccessibleDescription(ui_->listaurit->toolTip());
    ui_->nagygomb->setAccessibleName(QStringLiteral("Wipe out"));
    ui_->nagygomb->setAccessibleDescription(ui_->nagygomb->toolTip());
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

void Tgyako::chooseFreeSpaceFolder() {
    if (closing_ || !freeSpace_ || freeSpace_->busy() || running())
        return;
    if (raisedIfOpen(folderDialog_))
        return;
    folderDialog_ = newFileDialog(this, QStringLiteral("Wipe the free space of the disk holding"));
    folderDialog_->setFileMode(QFileDialog::Directory);
    folderDialog_->setOption(QFileDialog::ShowDirsOnly);
    connect(folderDialog_, &QFileDialog::fileSelected, this, [this](const QString& folder) {
        // After the dialog has gone.
        QTimer::singleShot(0, this, [this, path = localPath(folder)] { wipeFreeSpace(path); });
    });
    folderDialog_->open();
}

// The report holds the names of the files wiped: the dialog says so.
void Tgyako::chooseReportFile() {
    if (closing_ || !reports_)
        return;
    if (raisedIfOpen(reportDialog_))
        return;
    reportDialog_ = newFileDialog(
        this, QStringLiteral("Save the report of the last run (it holds the names of the files "
                             "wiped)"));
    reportDialog_->setAcceptMode(QFileDialog::AcceptSave);
    reportDialog_->setFileMode(QFileDialog::AnyFile);
    reportDialog_->setNameFilters(
        {QStringLiteral("JSON (*.json)"), QStringLiteral("Text (*.txt)")});
    reportDialog_->setDefaultSuffix(QStringLiteral("json"));
    reportDialog_->setLabelText(QFileDialog::FileName, QStringLiteral("Holds the names; save as:"));
    connect(reportDialog_, &QFileDialog::filterSelected, reportDialog_,
            [dialog = reportDialog_.data()](const QString& filter) {
                dialog->setDefaultSuffix(filter.contains(QStringLiteral("*.txt"))
                                             ? QStringLiteral("txt")
                                             : QStringLiteral("json"));
            });
    connect(reportDialog_, &QFileDialog::fileSelected, this, [this](const QString& file) {
        // After the dialog has gone.
        QTimer::singleShot(0, this, [this, path = localPath(file)] { saveReport(path); });
    });
    reportDialog_->open();
}

void Tgyako::saveReport(const std::string& path) {
    if (!reports_)
        return;
    edge([&] {
        const bool text = path.size() >= 4 && path.compare(path.size() - 4, 4, ".txt") == 0;
        std::ifstream kept(reports_->path(), std::ios::binary);
        std::string saved;
        std::string trouble = quarn::report::savedReport(
            kept, text ? quarn::report::Format::text : quarn::report::Format::json, &saved);
        // The saved copy holds the names too: made as carefully as the kept one.
        quarn::platform::PrivateFile out;
        if (trouble.empty() && !out.open(path))
            trouble = path + ": " + out.why();
        if (trouble.empty() && !(out.stream() << saved && out.close()))
            trouble = path + ": could not be written whole";
        if (!trouble.empty())
            showOwnBox(*controls_, BoxIcon::Warning, kNoticeTitle,
                       "The report was not saved: " + trouble + ".");
    });
}

void Tgyako::wipeFreeSpace(const std::string& folder) {
    if (!closing_ && freeSpace_ && !freeSpace_->busy() && !running())
        edge([&] { freeSpace_->start(folder); });
}

void Tgyako::stopFreeSpace() {
    if (freeSpace_)
        freeSpace_->stop();
}

void Tgyako::stopRuns() {
    if (run_)
        run_->stop();
    stopFreeSpace();
}

void Tgyako::endBySignal() {
    ending_ = true;
    if (run_)
        run_->stopWithoutBoxes();
    stopFreeSpace();
    // A box answered No (or OK), the About window closed: the loops that
    // hold the run return.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
            box->reject();
    if (about_ && about_->isVisible())
        about_->reject();
    close();
}

void Tgyako::busyChanged() {
    const bool busy = running() || (freeSpace_ && freeSpace_->busy());
    stopAction_->setEnabled(busy);
    inhibitor_.setHeld(busy);
}

void Tgyako::FormCreate() {
    setAcceptDrops(true);
    // The bars' colours come with the layout; hide both.
    ui_->fajlbar->hide();
    ui_->mindbar->hide();
}

void Tgyako::FormClose() {
    if (!closing_) {
        closing_ = true;
        emit closeBegun();
    }
    setAcceptDrops(false);
}

template <class Handler> void Tgyako::edge(Handler&& handler) {
    ++depth_;
    const ShownOnReturn shown;
    try {
        handler();
    } catch (const std::exception& error) {
        ui::showDefaultError(error.what(), this);
    } catch (...) {
        ui::showDefaultError("", this);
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

void Tgyako::nagygombClick() {
    try {
        run_->nagygombClick();
    } catch (...) {
        list_->recountFolders();
        QTimer::singleShot(0, this, &Tgyako::listWaiting);
        throw;
    }
    // A folder entry the run stopped in holds less now.
    list_->recountFolders();
    // Files handed over during the run are listed now that it has ended.
    QTimer::singleShot(0, this, &Tgyako::listWaiting);
}

QAction* Tgyako::addCommand(const QString& text, const QKeySequence& key,
                            std::function<void()> handler) {
    auto* action = new QAction(text, this);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    // Run after the menu that may have triggered it has closed.
    connect(action, &QAction::triggered, this, [this, handler = std::move(handler)] {
        QTimer::singleShot(0, this, [this, handler] { edge(handler); });
    });
    addAction(action);
    return action;
}

bool Tgyako::handOver(std::vector<std::string> names, bool trash, std::vector<std::string> folders,
                      std::vector<std::string> addresses) {
    if (closing_)
        return false;
    if (!names.empty() || trash || !folders.empty() || !addresses.empty()) {
        waiting_.push_back({std::move(names), trash, std::move(folders), std::move(addresses)});
        QTimer::singleShot(0, this, &Tgyako::listWaiting);
    }
    return true;
}

void Tgyako::listTrash() {
    if (closing_ || !list_)
        return;
    if (running())
        handOver({}, true);
    else
        list_->listTrash();
}

void Tgyako::listWaiting() {
    if (closing_ || running() || waiting_.empty() || !list_)
        return;
    const Waiting given = std::move(waiting_.front());
    waiting_.pop_front();
    if (!waiting_.empty())
        QTimer::singleShot(0, this, &Tgyako::listWaiting);
    edge([&] {
        if (!given.names.empty())
            FilesDropped(given.names);
        if (!given.folders.empty())
            list_->addFolders(given.folders);
        if (given.trash)
            listTrash();
        if (!given.addresses.empty()) {
            std::vector<DroppedAddress> drop;
            for (const std::string& address : given.addresses)
                drop.push_back({false, address});
            list_->addressesDropped(drop);
        }
    });
}

void Tgyako::raiseFor(const std::string& activationToken) {
    // Qt's Wayland platform presents the token in the environment with the
    // next activation request, and clears it.
    if (!activationToken.empty())
        qputenv("XDG_ACTIVATION_TOKEN",
                QByteArray(activationToken.data(), static_cast<qsizetype>(activationToken.size())));
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void Tgyako::addFiles() {
    if (closing_)
        return;
    if (raisedIfOpen(dialog_))
        return;
    dialog_ = newFileDialog(this, QStringLiteral("Add files to wipe out"));
    dialog_->setFileMode(QFileDialog::ExistingFiles);
    dialog_->setAcceptMode(QFileDialog::AcceptOpen);
    connect(dialog_, &QFileDialog::filesSelected, this, &Tgyako::filesChosen);
    // Window-modal and waited for by no loop of ours: a run under way goes
    // on while it is open.
    dialog_->open();
}

QFileDialog* Tgyako::fileDialog() const { return dialog_.data(); }

void Tgyako::addFolder() {
    if (closing_)
        return;
    if (raisedIfOpen(addFolderDialog_))
        return;
    addFolderDialog_ = newFileDialog(this, QStringLiteral("Add a folder to wipe out"));
    addFolderDialog_->setFileMode(QFileDialog::Directory);
    addFolderDialog_->setOption(QFileDialog::ShowDirsOnly);
    addFolderDialog_->setAcceptMode(QFileDialog::AcceptOpen);
    connect(addFolderDialog_, &QFileDialog::fileSelected, this, [this](const QString& folder) {
        edge([&] {
            int unreadable = 0;
            std::vector<std::string> folders = chosenNames({folder}, &unreadable);
            // Listed through the queue of what is handed over: never
            // into a run under way, whose entry it might cover.
            if (!folders.empty())
                handOver({}, false, std::move(folders));
            if (list_)
                list_->refuseUnreadable(unreadable);
        });
    });
    // Window-modal and waited for by no loop of ours, as "Add files...".
    addFolderDialog_->open();
}

QFileDialog* Tgyako::folderDialog() const { return addFolderDialog_.data(); }

QFileDialog* Tgyako::reportDialog() const { return reportDialog_.data(); }

void Tgyako::filesChosen(const QStringList& paths) {
    edge([&] {
        if (closing_)
            return;
        int unreadable = 0;
        const std::vector<std::string> names = chosenNames(paths, &unreadable);
        if (!names.empty())
            FilesDropped(names);
        list_->refuseUnreadable(unreadable);
    });
}

std::vector<std::string> Tgyako::chosenNames(const QStringList& paths, int* unreadable) {
    std::vector<std::string> names;
    *unreadable = 0;
    // Qt shows names decoded as UTF-8, with U+FFFD for bytes that are not.
    const platform::ShowName shown = [](const std::string& bytes) {
        return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())))
            .toStdString();
    };
    for (const QString& path : paths) {
        if (std::optional<std::string> exact = platform::exactPath(localPath(path), shown))
            names.push_back(std::move(*exact));
        else
            ++*unreadable;
    }
    return names;
}

void Tgyako::SystemCommand(int command) {
    if (command == kAboutCommand && about_)
        about_->showModal();
}

std::vector<DroppedAddress> Tgyako::droppedAddresses(const QMimeData* mime) {
    std::vector<DroppedAddress> addresses;
    if (!mime || !mime->hasUrls())
        return addresses;
    for (const QUrl& url : mime->urls()) {
        if (url.isEmpty())
            continue;
        if (!url.isLocalFile()) {
            const QByteArray encoded = url.toEncoded();
            addresses.push_back({false, std::string(encoded.constData(),
                                                    static_cast<std::size_t>(encoded.size()))});
            continue;
        }
        // The path's exact bytes: percent-decoding the encoded form keeps
        // bytes that are not UTF-8 as they are.
        const QByteArray path =
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (!path.isEmpty())
            addresses.push_back(
                {true, std::string(path.constData(), static_cast<std::size_t>(path.size()))});
    }
    return addresses;
}

void Tgyako::closeEvent(QCloseEvent* event) {
    FormClose();
    if (dialog_)
        dialog_->reject();
    if (folderDialog_)
        folderDialog_->reject();
    if (reportDialog_)
        reportDialog_->reject();
    // A fill under way gives the space back before the window closes; a
    // wipe run asks whether to stop first.
    stopFreeSpace();
    if (running() && !ending_)
        edge([this] { run_->closeAsked(); });
    if (depth_ > 0) {
        // A run or a box is under way: the window stays until it returns.
        closePending_ = true;
        event->ignore();
        return;
    }
    event->accept();
}

void Tgyako::showMenu(QMenu* menu, const QPoint& at) {
    menu->addActions(
        {addAction_, addFolderAction_, removeAction_, clearAction_, wipeAction_, trashAction_});
    menu->addSeparator();
    const bool filling = freeSpace_ && freeSpace_->busy();
    freeSpaceAction_->setEnabled(freeSpace_ && !filling && !running());
    busyChanged();
    menu->addActions({freeSpaceAction_, stopAction_});
    if (reports_) {
        menu->addSeparator();
        saveReportAction_->setEnabled(!running());
        menu->addAction(saveReportAction_);
    }
    menu->addSeparator();
    menu->addAction(aboutAction_);
    menu->exec(at);
}

void Tgyako::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    showMenu(&menu, event->globalPos());
}

bool Tgyako::showLineTip(QHelpEvent* event) {
    ui::FrameBound::showAll();  // the lines as the list holds them
    // A line that shows its entry shortened has the whole name as its tip.
    const QTextCursor at = ui_->gyaknivalo->cursorForPosition(event->pos());
    const int line = at.blockNumber();
    if (list_ && line < list_->count()) {
        QString full = ui::displayName(list_->entry(line));
        // An item of the Trash says where it was trashed from; a folder
        // entry, what it holds as counted so far.
        const std::string origin = list_->origin(line);
        const std::string holds = list_->folderTip(line);
        if (!holds.empty())
            full += QStringLiteral("\n") + QString::fromStdString(holds);
        if (at.block().text() != full || !origin.empty() || !holds.empty()) {
            if (!origin.empty())
                full += QStringLiteral("\nIn the Trash; it was ") + ui::displayName(origin);
            QToolTip::showText(event->globalPos(), full, ui_->gyaknivalo->viewport(),
                               ui_->gyaknivalo->cursorRect(QTextCursor(at.block())));
            return true;
        }
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

// Any drop of addresses is taken: those that cannot be listed are said.
void Tgyako::dragEnterEvent(QDragEnterEvent* event) {
    if (!closing_ && !droppedAddresses(event->mimeData()).empty())
        event->acceptProposedAction();
}

void Tgyako::dragMoveEvent(QDragMoveEvent* event) {
    if (!closing_ && !droppedAddresses(event->mimeData()).empty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void Tgyako::dropEvent(QDropEvent* event) {
    if (closing_)
        return;
    std::vector<DroppedAddress> addresses = droppedAddresses(event->mimeData());
    if (addresses.empty())
        return;
    event->acceptProposedAction();
    // Handled as an event of its own, so the drag source is answered at once
    // even when the drop shows a box.
    QTimer::singleShot(0, this, [this, addresses = std::move(addresses)] {
        if (!closing_)
            edge([&] { list_->addressesDropped(addresses); });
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
        showMenu(menu.get(), menuEvent->globalPos());
        return true;
    }
    if (event->type() == QEvent::EnabledChange) {
        // The commands of the buttons can be given when the buttons can.
        if (watched == ui_->sorki)
            removeAction_->setEnabled(ui_->sorki->isEnabled());
        else if (watched == ui_->listaurit)
            clearAction_->setEnabled(ui_->listaurit->isEnabled());
        else if (watched == ui_->nagygomb) {
            wipeAction_->setEnabled(ui_->nagygomb->isEnabled());
            // `nagygomb` is disabled exactly while a run or a fill is under way.
            busyChanged();
        }
    }
    if (watched == ui_->gyaknivalo->viewport() && event->type() == QEvent::ToolTip)
        return showLineTip(static_cast<QHelpEvent*>(event));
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
