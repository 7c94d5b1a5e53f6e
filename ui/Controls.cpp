/*
 * Keeps a 256-entry table of which keys and mouse buttons are down, indexed by virtual-key codes.
 * An application-wide event filter on the UI thread writes the table, and IsKeyDown reads it from
 * any thread, installing the filter on its first UI-thread call; until then every entry reads up.
 * The rest are widget helpers: suspending redraw, collecting child widgets by class, name pattern
 * and rectangle with optional sorting, finding positions within the window, and copying properties
 * or tab layout from one object to another.
 */
#include "ui/Controls.h"

#include "core/Logs.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <unordered_map>

namespace {

// Static storage starts every entry false. Relaxed loads and stores keep each key on its own, with
// no ordering between keys.
std::atomic<bool> gKeyDown[256];

// Digit and letter keys have the same codes in both schemes, and F1 to F24 run in one block. Any
// other key gives -1, which SetKey ignores.
int VirtualKeyOf(int qtKey) {
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
        return qtKey; // same codes
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return VK_F1_CODE + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace: return VK_BACK_CODE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB_CODE;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN_CODE;
    case Qt::Key_Shift: return VK_SHIFT_CODE;
    case Qt::Key_Control: return VK_CONTROL_CODE;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return VK_MENU_CODE;
    case Qt::Key_Escape: return VK_ESCAPE_CODE;
    case Qt::Key_Space: return VK_SPACE_CODE;
    case Qt::Key_PageUp: return VK_PRIOR_CODE;
    case Qt::Key_PageDown: return VK_NEXT_CODE;
    case Qt::Key_End: return VK_END_CODE;
    case Qt::Key_Home: return VK_HOME_CODE;
    case Qt::Key_Left: return VK_LEFT_CODE;
    case Qt::Key_Up: return VK_UP_CODE;
    case Qt::Key_Right: return VK_RIGHT_CODE;
    case Qt::Key_Down: return VK_DOWN_CODE;
    case Qt::Key_Insert: return VK_INSERT_CODE;
    case Qt::Key_Delete: return VK_DELETE_CODE;
    default: return -1;
    }
}

int VirtualKeyOfButton(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton: return VK_LBUTTON_CODE;
    case Qt::RightButton: return VK_RBUTTON_CODE;
    case Qt::MiddleButton: return VK_MBUTTON_CODE;
    default: return -1;
    }
}

void SetKey(int vk, bool down) {
    if (vk >= 0 && vk < 256) gKeyDown[vk].store(down, std::memory_order_relaxed);
}

// Watches every input event of the application; the key table is read from any thread.
class KeyStateTracker : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto *k = static_cast<QKeyEvent *>(e);
            SyncModifiers(k->modifiers());
            // Auto-repeated presses and releases are skipped, so a held key stays down between
            // them instead of flickering up.
            if (!k->isAutoRepeat()) SetKey(VirtualKeyOf(k->key()), e->type() == QEvent::KeyPress);
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            auto *m = static_cast<QMouseEvent *>(e);
            SyncModifiers(m->modifiers());
            // A double click counts as a press.
            SetKey(VirtualKeyOfButton(m->button()), e->type() != QEvent::MouseButtonRelease);
            break;
        }
        case QEvent::ApplicationDeactivate:
            for (auto &k : gKeyDown) // keys released elsewhere are never seen
                k.store(false, std::memory_order_relaxed);
            break;
        default: break;
        }
        // Events are only watched, never consumed.
        return QObject::eventFilter(watched, e);
    }

private:
    // The modifier state an event carries, for a modifier whose own release went elsewhere.
    static void SyncModifiers(Qt::KeyboardModifiers m) {
        SetKey(VK_SHIFT_CODE, m & Qt::ShiftModifier);
        SetKey(VK_CONTROL_CODE, m & Qt::ControlModifier);
        SetKey(VK_MENU_CODE, m & Qt::AltModifier);
    }
};

// The QPointer turns null if the tracker is destroyed, and the next InstallKeyStateTracker call
// then installs a new one.
QPointer<KeyStateTracker> gTracker; // UI thread only

// An empty picture stands for "none set", like a default value a component stream leaves out;
// writing it would clear the destination's other content (a label's text).
bool IsEmptyPicture(const QVariant &v) {
    // Only pixmaps, icons and images can count as empty pictures.
    switch (v.metaType().id()) {
    case QMetaType::QPixmap: return v.value<QPixmap>().isNull();
    case QMetaType::QIcon: return v.value<QIcon>().isNull();
    case QMetaType::QImage: return v.value<QImage>().isNull();
    default: return false;
    }
}

// Index of each widget in its window's focus chain.
std::unordered_map<const QWidget *, int> TabOrderOf(const QWidget *anyInWindow) {
    std::unordered_map<const QWidget *, int> order;
    const QWidget *window = anyInWindow->window();
    int index = 0;
    // The walk starts after the window and stops on returning to it; the cap ends a chain that
    // never returns. A widget met twice keeps its first index.
    for (QWidget *w = window->nextInFocusChain(); w && w != window && index < 100000;
         w = w->nextInFocusChain())
        order.emplace(w, index++);
    return order;
}

} // namespace

void BeginUpdateRedraw(QWidget *control) {
    if (control) control->setUpdatesEnabled(false);
}

void EndUpdateRedraw(QWidget *control) {
    if (!control) return;
    control->setUpdatesEnabled(true);
    control->update();
    // findChildren searches all descendants, so nested widgets repaint too.
    for (QWidget *child : control->findChildren<QWidget *>()) child->update();
}

void InstallKeyStateTracker() {
    QCoreApplication *app = QCoreApplication::instance();
    // The tracker is installed once, and only from the application's own thread.
    if (!app || QThread::currentThread() != app->thread() || gTracker) return;
    gTracker = new KeyStateTracker(app);
    app->installEventFilter(gTracker);
}

bool IsKeyDown(int virtualKey) {
    InstallKeyStateTracker(); // does nothing off the UI thread or when installed
    if (virtualKey < 0 || virtualKey >= 256) return false;
    return gKeyDown[virtualKey].load(std::memory_order_relaxed);
}

int GetHScrollArrowWidth() {
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

int GetVScrollWidth() {
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

// Only direct children that are not windows are tested. The list is appended to, not cleared, and
// the sorts cover its earlier entries too. Without a list, the flags are ignored and only the
// count is returned.
int CollectControls(QWidget *container, QList<QWidget *> *list, int flags, const QMetaObject *cls,
                    const QString &pattern, int x0, int y0, int x1, int y1) {
    if (!container) return 0;
    QRegularExpression expression;
    if (!pattern.isEmpty()) {
        expression.setPattern(pattern);
        if (!expression.isValid()) return 0; // a pattern that cannot match anything
    }
    int count = 0;
    for (QObject *child : container->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (!w || w->isWindow()) continue;
        if (cls && !w->metaObject()->inherits(cls)) continue;
        if (!pattern.isEmpty() && !expression.match(w->objectName()).hasMatch()) continue;
        // The rectangle test runs when x0 is 0 or more. Near edges are inclusive and far edges
        // strict. Example: a widget at x 0 with width 100 needs an x1 of 101 or more.
        if (x0 >= 0 && !(x0 <= w->x() && w->x() + w->width() < x1 && y0 <= w->y() &&
                         w->y() + w->height() < y1))
            continue;
        if (list) list->append(w);
        ++count;
    }
    if (!list) return count;
    // Sorts run in the order position, tab order, Tag. Each uses std::sort, which is not stable,
    // so a later flag overrides an earlier one and leaves its ties in no set order.
    if (flags & ccSortByPosition)
        std::sort(list->begin(), list->end(), [](const QWidget *a, const QWidget *b) {
            return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
        });
    if ((flags & ccSortByTabOrder) && !list->isEmpty()) {
        const auto order = TabOrderOf(list->first());
        const auto rank = [&order](const QWidget *w) {
            const auto it = order.find(w);
            // Widgets outside the first widget's focus chain sort last.
            return it == order.end() ? INT32_MAX : it->second;
        };
        std::sort(list->begin(), list->end(),
                  [&rank](const QWidget *a, const QWidget *b) { return rank(a) < rank(b); });
    }
    if (flags & ccSortByTag)
        std::sort(list->begin(), list->end(), [](const QWidget *a, const QWidget *b) {
            // A missing Tag reads as 0.
            return a->property("Tag").toLongLong() < b->property("Tag").toLongLong();
        });
    if (flags & ccReverse) ReverseList(*list);
    return count;
}

// Adds the position of each ancestor below the top-level window, so the result is in the window's
// coordinates. Example: a control at (5, 5) inside a panel at (10, 20) in the window gives (15,
// 25).
QPoint GetControlPosInForm(const QWidget *control) {
    QPoint pos = control->pos();
    for (const QWidget *p = control->parentWidget(); p && p->parentWidget(); p = p->parentWidget())
        pos += p->pos();
    return pos;
}

// The right and bottom edges count as outside.
bool IsPointInControl(const QWidget *control, int x, int y) {
    const QPoint p = GetControlPosInForm(control);
    return p.x() <= x && x < p.x() + control->width() && p.y() <= y &&
           y < p.y() + control->height();
}

QPoint GetCursorPosInControl(const QWidget *control) {
    return control->mapFromGlobal(QCursor::pos());
}

// Properties are matched by name, so objects of different classes share only same-named
// properties. The first one that cannot be written ends the copy and is logged. The properties
// before it stay copied; those after it, and all dynamic properties, are not copied.
void CopyComponent(QObject *destination, QObject *source) {
    if (!destination || !source) return;
    const QMetaObject *from = source->metaObject();
    const QMetaObject *to = destination->metaObject();
    for (int i = 0; i < from->propertyCount(); ++i) {
        const QMetaProperty p = from->property(i);
        if (!p.isReadable() || !p.isWritable() || !p.isStored() || !p.isDesignable() ||
            qstrcmp(p.name(), "objectName") == 0)
            continue;
        const QVariant value = p.read(source);
        if (IsEmptyPicture(value)) continue;
        const int target = to->indexOfProperty(p.name());
        if (target < 0 || !to->property(target).write(destination, value)) {
            if (gLogs)
                gLogs->Log("LibGen", __LINE__, "CopyComponent", "Object recopy failed!", llError,
                           source->objectName());
            return;
        }
    }
    for (const QByteArray &name : source->dynamicPropertyNames())
        destination->setProperty(name.constData(), source->property(name.constData()));
}

void CopyTabControlLayout(QTabWidget *destination, QTabWidget *source) {
    if (!destination || !source) return;
    destination->setTabPosition(source->tabPosition());
    destination->setTabShape(source->tabShape());
    // The two resizes together give the destination the source's whole size.
    destination->resize(destination->width(), source->height());
    destination->resize(source->width(), destination->height());
    destination->setIconSize(source->iconSize());
    destination->setElideMode(source->elideMode());
    destination->setUsesScrollButtons(source->usesScrollButtons());
    destination->setDocumentMode(source->documentMode());
}
