// Opens the editor on one image: a resizable window sized from the image, with an
// EditorRootView as its content, whose copy, save and pin end in a line on standard output or a
// pinned window of the PinManager the opener passes in (the composition root's).
//
// An opener that lets go of the controller opens it through the process's list of open editors
// (OpenEditors), which holds it until a turn after its window closes; one that keeps it holds
// its own reference. Making a controller does not show the window: the opener calls showWindow.
// Closing drops unsaved annotations without asking.
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QWidget>

#include <memory>

namespace zandrel {

class EditorRootView;
class PinManager;

class EditorWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 760;
    static constexpr int maximumWidth = 1280;
    static constexpr int minimumHeight = 520;
    static constexpr int maximumHeight = 900;

    // Makes the window and the root view; Pin opens the flattened image through the given
    // manager (nothing once that manager is gone).
    static std::shared_ptr<EditorWindowController> make(const QImage& image, PinManager& pins);
    ~EditorWindowController() override;

    // The window's content size for an image of this point size: width + 96 within 760...1280,
    // height + 128 within 520...900.
    static QSize contentSize(const QSizeF& imagePointSize);

    QImage image() const { return m_image; }
    QWidget* window() const { return m_window; }
    EditorRootView* rootView() const { return m_rootView; }

    // Shows the window, brings it forward and gives it the keyboard.
    void showWindow();
    // Closes the window, as its close button does.
    void close();

    // The window is closing: emits closing.
    void windowWillClose();

signals:
    // The window is closing (emitted by windowWillClose): the list of open editors lets go of
    // the controller a turn later, openers that keep it let go here.
    void closing();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    EditorWindowController(const QImage& image, PinManager& pins);

    const QImage m_image;
    QPointer<QWidget> m_window;
    EditorRootView* m_rootView = nullptr;
};

} // namespace zandrel
