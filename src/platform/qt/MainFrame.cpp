/*
 * Builds a top-level window from a style word and a menu description, and turns what the user does
 * in it into numbered window messages. Menu commands, key presses and close requests go out
 * through hooks_.post. Menu help and painting go through hooks_.send, and painting relies on that
 * call having finished when it returns. The menu code keeps commands_, menus_ and menuHandles_ in
 * step as items come and go, because later lookups follow the raw pointers in them. Sizing runs
 * apart from this: fitOuterFrame turns the requested outer size into a content size, and
 * fitContent raises the minimum as texts, font or style change.
 */
#include "platform/qt/MainFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QProxyStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/qt/KeyCodes.h"
#include "platform/qt/QtOwnership.h"

namespace pelk::qt {

namespace {

// WS_CAPTION spans two bits, 0x00800000 and 0x00400000, so a style has a caption only when both
// are set.
constexpr std::uint32_t WS_CAPTION = 0x00C00000;
constexpr std::uint32_t WS_SYSMENU = 0x00080000;
constexpr std::uint32_t WS_THICKFRAME = 0x00040000;
constexpr std::uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr std::uint32_t WS_MAXIMIZEBOX = 0x00010000;

constexpr unsigned MF_GRAYED = 0x0001;
constexpr unsigned MF_DISABLED = 0x0002;
constexpr unsigned MF_CHECKED = 0x0008;
constexpr unsigned MF_HILITE = 0x0080;

// CustomizeWindowHint switches off Qt's default decorations, so only those named by the style
// appear. Style 0x00CA0000 (caption, system menu, minimize box) gives a title, a close button and
// a minimize button but no maximize button. WS_THICKFRAME has no flag here; the constructor turns
// its absence into a fixed size.
Qt::WindowFlags frameFlags(std::uint32_t style) {
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    if ((style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
    if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
    if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

// The local files a drag carries; nothing when it carries anything else.
std::vector<std::string> droppedFiles(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return {};
    std::vector<std::string> paths;
    for (const QUrl& url : data->urls()) {
        // One URL that is not a local file rejects the whole drag, so a mixed drop never delivers
        // part of its files.
        if (!url.isLocalFile()) return {};
        // encodeName gives the bytes the file system uses for the name, which need not be UTF-8.
        paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    }
    return paths;
}

// Packs the modifiers into the second parameter of WM_KEYDOWN; others, such as Meta or the keypad
// flag, are dropped.
LParam modifierBits(Qt::KeyboardModifiers modifiers) {
    LParam bits = 0;
    if (modifiers & Qt::ControlModifier) bits |= kKeyControl;
    if (modifiers & Qt::ShiftModifier) bits |= kKeyShift;
    if (modifiers & Qt::AltModifier) bits |= kKeyAlt;
    return bits;
}

// Grayed items can be highlighted, so that their help shows as well.
class MenuStyle final : public QProxyStyle {
public:
    // QWidget::setStyle does not take ownership and QProxyStyle's constructor takes no parent, so
    // the owner is set here to have the style deleted with it.
    explicit MenuStyle(QObject* owner) { setParent(owner); }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_Menu_AllowActiveAndDisabled) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// After Alt the menu bar holds the keyboard until Escape gives it back, and takes that Escape for
// itself: the frame hears of it all the same, so that Escape stops a transmission whatever has the
// focus. An Escape the bar does not take goes on to the frame as any key does.
class FrameMenuBar final : public QMenuBar {
public:
    FrameMenuBar(std::function<void(QKeyEvent*)> escapeTaken, QWidget* parent)
        : QMenuBar(parent), escapeTaken_(std::move(escapeTaken)) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The base class must run first, since only then does the event tell whether the bar used
        // the key. Reporting an ignored Escape here as well would post it twice, because it also
        // reaches the frame's keyPressEvent.
        QMenuBar::keyPressEvent(event);
        if (event->isAccepted() && event->key() == Qt::Key_Escape) escapeTaken_(event);
    }

private:
    std::function<void(QKeyEvent*)> escapeTaken_;
};

}  // namespace

// Holds no content of its own: painting is passed to MainFrame::paintClient, and the size the
// frame hands to need() returns to the layout as the minimum size hint.
class ClientArea final : public QWidget {
public:
    explicit ClientArea(MainFrame* frame) : QWidget(frame), frame_(*frame) {
        setFocusPolicy(Qt::StrongFocus);
        // Qt no longer clears the background before painting, so paintClient has to fill the whole
        // area itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // The room the text painted last needs.
    void need(const QSize& size) {
        // updateGeometry leads to a LayoutRequest, then fitContent, and possibly a resize and a
        // repaint. Stopping at an unchanged size keeps that from going round again.
        if (size == needed_) return;
        needed_ = size;
        updateGeometry();
    }
    QSize minimumSizeHint() const override { return needed_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        frame_.paintClient(painter, rect());
    }

private:
    MainFrame& frame_;
    QSize needed_;
};

// The hooks must work already, as registerMenu is called from here for the bar and the popups. The
// size set at the end is provisional: it is the outer size applied to the content, and
// fitOuterFrame takes the decoration off once the window is visible.
MainFrame::MainFrame(const MainWindowParams& params, std::span<const resources::MenuItem> menu,
                     const QIcon& icon, Hooks hooks)
    : QWidget(nullptr, frameFlags(params.style)),
      hooks_(std::move(hooks)),
      outerSize_(params.width, params.height),
      outerPosition_(params.x, params.y),
      fixedSize_((params.style & WS_THICKFRAME) == 0),
      keysByPlace_(scanCodesTellKeyPlaces(QGuiApplication::platformName())) {
    setWindowTitle(QString::fromUtf8(params.title.data(), static_cast<qsizetype>(params.title.size())));
    setWindowIcon(icon);

    layout_ = makeChild<QVBoxLayout>(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    menuBar_ = makeChild<FrameMenuBar>(this, [this](QKeyEvent* event) { postKey(*event); });
    menuHandles_[menuBar_] = hooks_.registerMenu(menuBar_);
    // Needs menuBar_ to be set, because addItems recognises the top level by comparing its parent
    // with it.
    addItems(menuBar_, menu);
    layout_->setMenuBar(menuBar_);
    // Made after the menus, so that it is deleted after them.
    auto* menuStyle = makeChild<MenuStyle>(this);
    for (QMenu* popup : menus_) popup->setStyle(menuStyle);

    client_ = makeChild<ClientArea>(this);
    layout_->addWidget(client_, 1);
    // Focus given to the frame lands on the client area; keys that area ignores come back to the
    // frame's keyPressEvent.
    setFocusProxy(client_);
    setAcceptDrops(true);

    move(outerPosition_);
    if (fixedSize_) {
        setFixedSize(outerSize_);
    } else {
        resize(outerSize_);
    }
}

// The menus outlive this part of the frame: they must not call back into it while they go.
MainFrame::~MainFrame() {
    // The child menus are deleted by QWidget's destructor, when menus_ and hooks_ are already
    // gone; a signal arriving then would run onMenuHidden or onHovered on destroyed members.
    for (QMenu* popup : menus_) disconnect(popup, nullptr, this, nullptr);
}

QWidget* MainFrame::clientArea() const { return client_; }

void MainFrame::attachStatusBar(QWidget* statusBar) {
    statusBar_ = statusBar;
    // Added without stretch, so spare height goes to the client area, which has stretch 1.
    layout_->addWidget(statusBar);
}

// Null for an unknown number. When two items share a number, the one added last is found.
QAction* MainFrame::commandAction(unsigned command) const {
    const auto found = commands_.find(command);
    return found != commands_.end() ? found->second : nullptr;
}

// Recurses into popups. The index counts separators and commands too, so it matches the item's
// position in the bar's action list; nested popups get -1 instead.
void MainFrame::addItems(QWidget* parentMenu, std::span<const resources::MenuItem> items) {
    const bool topLevel = parentMenu == menuBar_;
    int index = 0;
    for (const resources::MenuItem& item : items) {
        const QString text = QString::fromUtf8(item.text.data(), static_cast<qsizetype>(item.text.size()));
        switch (item.kind) {
        case resources::MenuItemKind::Separator: {
            QAction* separator = makeChild<QAction>(parentMenu);
            separator->setSeparator(true);
            parentMenu->addAction(separator);
            break;
        }
        case resources::MenuItemKind::Popup: {
            QMenu* popup = makeChild<QMenu>(parentMenu, text);
            menuHandles_[popup] = hooks_.registerMenu(popup);
            menus_.push_back(popup);
            addItems(popup, item.children);
            parentMenu->addAction(popup->menuAction());
            watchMenu(popup, topLevel ? index : -1);
            break;
        }
        case resources::MenuItemKind::Command:
            addCommand(parentMenu, item.command, text, item.checked, item.grayed);
            break;
        }
        ++index;
    }
}

// A null before appends the item. Only an item that starts out checked is made checkable. The new
// action takes over its number in commands_ from any earlier holder.
QAction* MainFrame::addCommand(QWidget* parentMenu, unsigned command, const QString& text, bool checked,
                               bool grayed, QAction* before) {
    QAction* action = makeChild<QAction>(parentMenu, text);
    action->setData(command);
    action->setCheckable(checked);
    action->setChecked(checked);
    action->setEnabled(!grayed);
    commands_[command] = action;
    // Only the core changes a check mark: undo the toggle Qt makes on a click.
    connect(action, &QAction::triggered, this, [this, action, command] {
        if (action->isCheckable()) action->setChecked(true);
        hooks_.post(WM_COMMAND, makeWParam(command, 0), 0);
    });
    parentMenu->insertAction(before, action);
    return action;
}

// Replaces the separator and items that follow the anchor, numbering them in sequence:
// firstCommand 100 with three texts gives 100, 101 and 102. Empty texts remove the old tail,
// separator included. An anchor found in none of the popups, such as null, changes nothing.
void MainFrame::setMenuTail(QAction* anchor, unsigned firstCommand, std::span<const QString> texts) {
    const auto owner = std::find_if(menus_.begin(), menus_.end(),
                                    [anchor](const QMenu* menu) { return menu->actions().contains(anchor); });
    if (owner == menus_.end()) return;
    QMenu* menu = *owner;
    std::vector<QAction*>& tail = tails_[anchor];
    for (QAction* old : tail) {
        menu->removeAction(old);
        // The entry goes only if it still points to this action, as another item may have taken
        // the number. The separator carries no data and reads as 0, so the same test protects an
        // item numbered 0.
        if (const auto command = commands_.find(old->data().toUInt());
            command != commands_.end() && command->second == old)
            commands_.erase(command);
        // Deletion waits for the event loop, so an action whose signal is still being handled
        // stays alive until then.
        old->deleteLater();
    }
    tail.clear();
    if (texts.empty()) return;
    // The tail goes right after its anchor, ahead of whatever follows it in the menu.
    const QList<QAction*> items = menu->actions();
    const qsizetype anchorAt = items.indexOf(anchor);
    // The list was read after the old tail left the menu, so this neighbour is a lasting item.
    // Inserting each new action before the same neighbour keeps their order; with none, null
    // appends them.
    QAction* before = anchorAt + 1 < items.size() ? items[anchorAt + 1] : nullptr;
    QAction* separator = makeChild<QAction>(menu);
    separator->setSeparator(true);
    menu->insertAction(before, separator);
    tail.push_back(separator);
    unsigned command = firstCommand;
    for (const QString& text : texts) tail.push_back(addCommand(menu, command++, text, false, false, before));
}

// Walks a popup's whole subtree and drops its pointers from the tables. It has to run before the
// popup is deleted, because onMenuHidden and the destructor dereference what menus_ holds.
void MainFrame::forgetCommands(QAction* action) {
    if (QMenu* popup = action->menu()) {
        for (QAction* child : popup->actions()) forgetCommands(child);
        std::erase(menus_, popup);
        menuHandles_.erase(popup);
        return;
    }
    if (const auto command = commands_.find(action->data().toUInt());
        command != commands_.end() && command->second == action)
        commands_.erase(command);
}

// Command 0 marks a popup; any other number makes a plain item. Only this level's actions go into
// added: the nested list is dropped, since forgetCommands finds the children through the popup
// itself.
void MainFrame::addEntries(QMenu* parentMenu, std::span<const MenuEntry> entries, std::vector<QAction*>& added) {
    for (const MenuEntry& entry : entries) {
        const QString text = QString::fromStdString(entry.text);
        if (entry.command != 0) {
            added.push_back(addCommand(parentMenu, entry.command, text, false, false));
            continue;
        }
        QMenu* popup = makeChild<QMenu>(parentMenu, text);
        menuHandles_[popup] = hooks_.registerMenu(popup);
        menus_.push_back(popup);
        std::vector<QAction*> children;
        addEntries(popup, entry.children, children);
        parentMenu->addAction(popup->menuAction());
        watchMenu(popup, -1);
        added.push_back(popup->menuAction());
    }
}

// Replaces what the previous call for this index appended and leaves the menu's other items alone.
// An index out of range, or one whose item has no popup, is ignored.
void MainFrame::setMenuPopups(int topIndex, std::span<const MenuEntry> entries) {
    const QList<QAction*> top = menuBar_->actions();
    if (topIndex < 0 || topIndex >= top.size() || top[topIndex]->menu() == nullptr) return;
    QMenu* menu = top[topIndex]->menu();
    std::vector<QAction*>& tail = popupTails_[topIndex];
    for (QAction* old : tail) {
        forgetCommands(old);
        menu->removeAction(old);
        if (QMenu* popup = old->menu()) popup->deleteLater();
        old->deleteLater();
    }
    tail.clear();
    addEntries(menu, entries, tail);
}

// A submenu, with index -1, is announced when its item is highlighted in the parent menu.
// Highlighting on the bar is not watched, so a top-level menu is announced as it opens, with the
// bar's handle because the bar contains the item.
void MainFrame::watchMenu(QMenu* menu, int topLevelIndex) {
    connect(menu, &QMenu::hovered, this, [this, menu](QAction* action) { onHovered(menu, action); });
    connect(menu, &QMenu::aboutToHide, this, [this, menu] { onMenuHidden(menu); });
    if (topLevelIndex < 0) return;
    connect(menu, &QMenu::aboutToShow, this, [this, topLevelIndex] {
        hooks_.send(WM_MENUSELECT, makeWParam(static_cast<unsigned>(topLevelIndex), MF_POPUP | MF_HILITE),
                    static_cast<LParam>(menuHandles_[menuBar_]));
    });
}

// The low half of the first parameter is the command number for a plain item, the position for a
// popup and 0 for a separator. A checked, grayed command has flags 0x80 | 0x08 | 0x01 | 0x02 =
// 0x8B.
void MainFrame::onHovered(QWidget* menu, QAction* action) {
    if (action == nullptr) return;
    const LParam menuHandle = static_cast<LParam>(menuHandles_[menu]);
    if (action->isSeparator()) {
        hooks_.send(WM_MENUSELECT, makeWParam(0, MF_SEPARATOR), menuHandle);
        return;
    }
    if (action->menu() != nullptr) {
        const auto index = static_cast<unsigned>(menu->actions().indexOf(action));
        hooks_.send(WM_MENUSELECT, makeWParam(index, MF_POPUP | MF_HILITE), menuHandle);
        return;
    }
    unsigned flags = MF_HILITE;
    if (action->isChecked()) flags |= MF_CHECKED;
    if (!action->isEnabled()) flags |= MF_GRAYED | MF_DISABLED;
    hooks_.send(WM_MENUSELECT, makeWParam(action->data().toUInt(), flags), menuHandle);
}

// Reports the menus closed only when no other one is open, so leaving a submenu for its parent
// sends nothing. The menu itself is skipped because the signal comes before it has gone.
void MainFrame::onMenuHidden(QMenu* menu) {
    for (const QMenu* other : menus_) {
        if (other != menu && other->isVisible()) return;
    }
    hooks_.send(WM_MENUSELECT, makeWParam(0, kMenuClosed), 0);
}

void MainFrame::paintClient(QPainter& painter, const QRect& area) {
    painter.fillRect(area, palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Text));
    painter.setFont(font());
    // painter_ is valid only during this send; the WM_PAINT handler must finish its drawing before
    // returning.
    painter_ = &painter;
    hooks_.send(WM_PAINT, 0, 0);
    painter_ = nullptr;
}

void MainFrame::clientNeeds(const QSize& size) {
    // A line of room below the text, and a margin each side, as the text is centred.
    const QFontMetrics metrics = fontMetrics();
    // With an average character width of 7 and a line height of 16, a 200 x 40 text asks for 214 x
    // 56.
    client_->need(size + QSize(2 * metrics.averageCharWidth(), metrics.height()));
}

bool MainFrame::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // A child asked for other room: its menu bar, client text or status bar texts changed.
    if (event->type() == QEvent::LayoutRequest) fitContent();
    return handled;
}

void MainFrame::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fitContent();
}

// The width is the largest of the parts' needs, the menu bar counting at full size so that its
// titles stay visible: 300 for the layout, 420 for the bar and 380 for the client give 420. The
// height is the layout's alone. Fixed windows are left as they are.
void MainFrame::fitContent() {
    if (fixedSize_) return;
    // Drops the layout's cached sizes so that the next line measures the present contents.
    layout_->invalidate();
    const QSize laidOut = layout_->totalMinimumSize();
    int least = std::max(laidOut.width(), menuBar_->sizeHint().width());
    least = std::max(least, client_->minimumSizeHint().width());
    if (statusBar_ != nullptr) least = std::max(least, statusBar_->minimumSizeHint().width());
    const QSize minimum(least, laidOut.height());
    if (minimumSize() != minimum) setMinimumSize(minimum);
    // Grows only the dimension that is short: 400 x 350 with a minimum of 420 x 300 becomes 420 x
    // 350.
    if (width() < minimum.width() || height() < minimum.height()) resize(size().expandedTo(minimum));
}

void MainFrame::keyPressEvent(QKeyEvent* event) {
    if (!postKey(*event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Shared by the frame's own key handling and the menu bar's Escape callback. False means the key
// has no code and nothing was posted, so the caller can pass it on.
bool MainFrame::postKey(const QKeyEvent& event) {
    const unsigned code = virtualKeyOf(event, keysByPlace_);
    if (code == 0) return false;
    hooks_.post(WM_KEYDOWN, code, modifierBits(event.modifiers()));
    return true;
}

void MainFrame::closeEvent(QCloseEvent* event) {
    // The window procedure decides what closing means; the frame stays until it is destroyed.
    event->ignore();
    hooks_.post(WM_CLOSE, 0, 0);
}

void MainFrame::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitOuterFrame();
    fitContent();
}

void MainFrame::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The decoration may become known only after showing, so a fixed window is measured again on
    // each move; a resizable one is fitted just once.
    fitOuterFrame();
}

void MainFrame::dragEnterEvent(QDragEnterEvent* event) {
    // Refusing here, when there are no usable files or no drop hook, keeps Qt from offering the
    // drop at all.
    if (droppedFiles(event->mimeData()).empty() || !hooks_.drop) return;
    event->acceptProposedAction();
}

void MainFrame::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths = droppedFiles(event->mimeData());
    if (paths.empty() || !hooks_.drop) return;
    event->acceptProposedAction();
    hooks_.drop(std::move(paths));
}

// Asked for 640 x 480 outside with a decoration of 10 x 34, the content gets 630 x 446. Before the
// window is visible its frame geometry holds no decoration, hence the first test.
void MainFrame::fitOuterFrame() {
    if (!isVisible() || (!fixedSize_ && outerFitted_)) return;
    const QSize decoration = frameGeometry().size() - geometry().size();
    const QSize inner = outerSize_ - decoration;
    // An outer size smaller than the decoration would give a negative content size, so the present
    // size is kept.
    if (!inner.isValid()) return;
    if (!fixedSize_) {
        // The size asked for is the outer one, once; the user resizes it from then on.
        outerFitted_ = true;
        resize(inner.expandedTo(minimumSize()));
        return;
    }
    if (inner != size()) setFixedSize(inner);
}

}  // namespace pelk::qt
