// The settings window's content: three tabs (General, Recording, History) whose controls are
// bound to the settings store. A change is stored and written the moment the user makes it;
// there is no OK or Apply. The view redraws from the store's change notice.
//
// Controls are set from the store with their signals blocked, so showing the window writes
// nothing: a stored quality of 5.0 or a retention of 1000 days is shown as stored and stays in
// the file, although the slider and the stepper cannot reach it, until the user moves them.
//
// Main thread.
#pragma once

#include "base/Observable.h"

#include <QWidget>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QPushButton;
class QSlider;
class QTabWidget;
class QToolButton;

namespace zandrel {

class CaptureHistory;
class SettingsStore;

class SettingsView : public QWidget {
public:
    static constexpr int minimumRetentionDays = 1;
    static constexpr int maximumRetentionDays = 365;
    static constexpr int retentionStep = 7;

    // `history` null: the history is not in this build and its button is disabled. Both must
    // outlive the view.
    explicit SettingsView(SettingsStore& store, CaptureHistory* history = nullptr);

    // "JPEG Quality: 85%": the quality times 100, truncated toward zero.
    static QString qualityLabel(double quality);
    // "Keep history for 30 days".
    static QString retentionLabel(std::int64_t days);
    // A folder as the window names it: the home folder as "~", with a closing "/".
    static QString displayPath(const QString& folder);

    // The controls, for tests and proofs.
    QTabWidget* tabs() const { return m_tabs; }
    QComboBox* saveFormatPicker() const { return m_saveFormat; }
    QSlider* qualitySlider() const { return m_quality; }
    QLabel* qualityText() const { return m_qualityLabel; }
    bool qualityShown() const;
    QComboBox* afterCapturePicker() const { return m_afterCapture; }
    QComboBox* closePanelPicker() const { return m_closePanel; }
    QCheckBox* showCursorToggle() const { return m_showCursor; }
    QCheckBox* systemAudioToggle() const { return m_systemAudio; }
    QLabel* retentionText() const { return m_retentionLabel; }
    QToolButton* retentionDown() const { return m_retentionDown; }
    QToolButton* retentionUp() const { return m_retentionUp; }
    QPushButton* clearHistoryButton() const { return m_clearHistory; }
    QLabel* outputText() const { return m_output; }
    QLabel* storageText() const { return m_storage; }

    // Sets every control from the store's current values, writing nothing.
    void refresh();

private:
    QWidget* makeGeneralTab();
    QWidget* makeRecordingTab();
    QWidget* makeHistoryTab(CaptureHistory* captureHistory);
    void stepRetention(int direction);

    SettingsStore& m_store;
    SubscriptionSet m_subscriptions;
    QTabWidget* m_tabs = nullptr;
    QFormLayout* m_generalForm = nullptr;
    QComboBox* m_saveFormat = nullptr;
    QLabel* m_qualityLabel = nullptr;
    QSlider* m_quality = nullptr;
    QComboBox* m_afterCapture = nullptr;
    QComboBox* m_closePanel = nullptr;
    QCheckBox* m_showCursor = nullptr;
    QCheckBox* m_systemAudio = nullptr;
    QLabel* m_output = nullptr;
    QLabel* m_retentionLabel = nullptr;
    QToolButton* m_retentionDown = nullptr;
    QToolButton* m_retentionUp = nullptr;
    QLabel* m_storage = nullptr;
    QPushButton* m_clearHistory = nullptr;
};

} // namespace zandrel
