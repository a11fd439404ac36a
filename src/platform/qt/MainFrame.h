#pragma once
// The main window: a frame with the menu built from the menu resource, the client area that the
// window procedure paints, and a place for the status bar at the bottom. A frame that may be
// resized never gets smaller than its menu bar with every menu showing, the client text and
// the status bar's texts need.

#include <QWidget>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/Messages.h"
#include "core/WindowSystem.h"
#include "resources/Resources.h"

class QMenu;
class QMenuBar;
class QPainter;
class QVBoxLayout;

namespace pelk::qt {

class ClientArea;

class MainFrame final : public QWidget {
public:
    // How the frame reaches its window procedure: posted through the queue, or sent at once.
    struct Hooks {
        std::function<void(unsigned message, WParam, LParam)> post;
        std::function<LResult(unsigned message, WParam, LParam)> send;
        std::function<MenuHandle(QWidget* menu)> registerMenu;  // a QMenuBar or a QMenu
        std::function<void(std::vector<std::string> paths)> drop;  // local files dropped on the window
    };

    MainFrame(const MainWindowParams& params, std::span<const resources::MenuItem> menu, const QIcon& icon,
              Hooks hooks);
    ~MainFrame() override;

    QWidget* clientArea() const;
    QMenuBar* menuBar() const { return menuBar_; }
    // Puts a status bar under the client area.
    void attachStatusBar(QWidget* statusBar);
    // The painter of the WM_PAINT being handled; nullptr outside one.
    QPainter* currentPainter() const { return painter_; }
    // The menu action of a command; nullptr when the menu has none.
    QAction* commandAction(unsigned command) const;
    // Replaces the items after anchor in its menu by a separator and one command item per text,
    // numbered firstCommand on, ahead of the items that follow anchor; no texts puts none.
    void setMenuTail(QAction* anchor, unsigned firstCommand, std::span<const QString> texts);
    // Replaces the entries an earlier call put at the end of the menu bar's popup topIndex.
    void setMenuPopups(int topIndex, std::span<const MenuEntry> entries);

    // Paints the client area: the class background, then WM_PAINT to the procedure.
    void paintClient(QPainter& painter, const QRect& area);
    // What was painted in the client area needs this much room: the frame grows to give it.
    void clientNeeds(const QSize& size);

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void addItems(QWidget* parentMenu, std::span<const resources::MenuItem> items);
    void addEntries(QMenu* parentMenu, std::span<const MenuEntry> entries, std::vector<QAction*>& added);
    void forgetCommands(QAction* action);
    // Adds a command item ahead of before; at the end when before is nullptr.
    QAction* addCommand(QWidget* parentMenu, unsigned command, const QString& text, bool checked, bool grayed,
                        QAction* before = nullptr);
    void watchMenu(QMenu* menu, int topLevelIndex);
    void onHovered(QWidget* menu, QAction* action);
    void onMenuHidden(QMenu* menu);
    void fitOuterFrame();
    // A frame that may be resized: its least size, and its size when it is smaller.
    void fitContent();
    // Posts WM_KEYDOWN for a key the program has a code for; false for any other key.
    bool postKey(const QKeyEvent& event);

    Hooks hooks_;
    QSize outerSize_;
    QPoint outerPosition_;
    bool fixedSize_ = true;
    bool outerFitted_ = false;  // a frame that may be resized got its outer size
    bool keysByPlace_ = false;  // the native scan code tells which key was pressed
    QVBoxLayout* layout_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    ClientArea* client_ = nullptr;
    QWidget* statusBar_ = nullptr;
    QPainter* painter_ = nullptr;
    std::vector<QMenu*> menus_;
    std::map<const QWidget*, MenuHandle> menuHandles_;
    std::map<unsigned, QAction*> commands_;
    std::map<QAction*, std::vector<QAction*>> tails_;
    std::map<int, std::vector<QAction*>> popupTails_;  // by the menu bar's popup: the entries put at its end  // by anchor: the items after it, separator first
};

}  // namespace pelk::qt
