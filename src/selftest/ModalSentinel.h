// Watches for a modal loop while a check drives a flow that must never open one. Every 10 ms it
// looks for a modal window; when there is one it notes that it fired and ends that modal loop, so
// the check fails with a reason instead of hanging behind a dialog nobody answers. Qt timers also
// fire inside the nested loop a modal dialog runs, which is what makes the watch possible.
#pragma once

#include <QTimer>

namespace zandrel::SelfTest {

class ModalSentinel {
public:
    ModalSentinel();
    // Stops the watch: the check's every way out ends it with the sentinel's scope.
    ~ModalSentinel();
    ModalSentinel(const ModalSentinel&) = delete;
    ModalSentinel& operator=(const ModalSentinel&) = delete;

    bool fired() const { return m_fired; }

private:
    void look();

    QTimer m_timer;
    bool m_fired = false;
};

} // namespace zandrel::SelfTest
