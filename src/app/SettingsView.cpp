/*
 * Builds the settings window's tabs and binds them both ways to the settings store. Each control's
 * user signal writes straight into a store field. The constructor subscribes refresh to the
 * store's change notice, and refresh copies every value back into the controls with their signals
 * blocked, so the copy writes nothing. The JPEG slider works in whole steps of five percent,
 * converted both ways between steps and the stored fraction. The static label and path helpers are
 * public and are used here as well.
 */
#include "app/SettingsView.h"

#include "app/QuickSave.h"

#include "chrome/ChromeSymbols.h"
#include "panel/history/CaptureHistory.h"
#include "settings/SettingsStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStandardPaths>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zandrel {

namespace {

// The slider counts in steps of 0.05 from 0.1 to 1.0.
constexpr int kQualityStepPercent = 5;
// With steps of 5 percent, step 2 is 0.10 and step 20 is 1.00.
constexpr int kQualityMinSteps = 2;
constexpr int kQualityMaxSteps = 20;

// One item per case of E, in allCases order, so an item's index is the case's index in allCases,
// which is how the activated handlers map an index back to a case.
template <typename E>
QComboBox* picker()
{
    auto* box = new QComboBox();
    for (E c : allCases<E>)
        box->addItem(rawValue(c));
    return box;
}

template <typename E>
int caseIndex(E value)
{
    const auto cases = allCases<E>;
    return static_cast<int>(std::find(cases.begin(), cases.end(), value) - cases.begin());
}

QLabel* secondaryText(const QString& text, bool caption)
{
    auto* label = new QLabel(text);
    QPalette palette = label->palette();
    // The palette's placeholder colour makes the text dimmer than ordinary labels.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    if (caption) {
        QFont font = label->font();
        // Captions are 85 percent of the default point size.
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
    }
    // Lets the user select and copy the text, such as a path.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QIcon tabIcon(const QString& symbol, const QWidget& widget)
{
    const QImage image =
        ChromeSymbols::image(symbol, 12.4, widget.palette().color(QPalette::WindowText), widget.devicePixelRatioF());
    // A symbol that renders to a null image gives an empty icon, so the tab shows its title alone.
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

} // namespace

SettingsView::SettingsView(SettingsStore& store, CaptureHistory* history) : m_store(store)
{
    m_tabs = new QTabWidget();
    m_tabs->setFixedSize(420, 300);
    m_tabs->addTab(makeGeneralTab(), tabIcon(QStringLiteral("gear"), *this), QStringLiteral("General"));
    m_tabs->addTab(makeRecordingTab(), tabIcon(QStringLiteral("record.circle"), *this), QStringLiteral("Recording"));
    m_tabs->addTab(makeHistoryTab(history), tabIcon(QStringLiteral("clock.arrow.circlepath"), *this),
                   QStringLiteral("History"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 0, Qt::AlignCenter);

    // refresh must come after the tab builders, because it writes into every control they create.
    refresh();
    // After this, any store change sets every control again.
    m_subscriptions.insert(m_store.changes.subscribe(this, [this] { refresh(); }));
}

QString SettingsView::qualityLabel(double quality)
{
    // Truncation toward zero: 0.859 shows 85% and -0.019 shows -1%.
    const double percent = std::trunc(quality * 100.0);
    // Past a 64-bit integer (only a value edited into the file by hand gets there) the label shows
    // the quality the encoder will use, which clamps it, rather than a number it never writes.
    constexpr double limit = 9223372036854775808.0; // 2^63
    // The negated comparison also sends NaN and infinities to this branch, where jpegWriterQuality
    // turns NaN into 85.
    if (!(percent >= -limit && percent < limit))
        return QStringLiteral("JPEG Quality: %1%").arg(QuickSave::jpegWriterQuality(quality));
    return QStringLiteral("JPEG Quality: %1%").arg(static_cast<long long>(percent));
}

QString SettingsView::retentionLabel(std::int64_t days)
{
    return QStringLiteral("Keep history for %1 days").arg(static_cast<qlonglong>(days));
}

QString SettingsView::displayPath(const QString& folder)
{
    QString path = QDir::cleanPath(folder);
    const QString home = QDir::cleanPath(QDir::homePath());
    // With home /home/u, "/home/u/Pictures" becomes "~/Pictures/" and "/home/u" becomes "~/",
    // while "/home/user2" stays as it is because the prefix needs a following slash.
    if (path == home)
        path = QStringLiteral("~");
    else if (path.startsWith(home + QLatin1Char('/')))
        path = QStringLiteral("~") + path.mid(home.size());
    // cleanPath keeps a trailing slash only on the root, so "/" is not doubled.
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// The slider's row is hidden rather than removed while the format is not JPEG; see refresh.
bool SettingsView::qualityShown() const { return m_generalForm->isRowVisible(m_quality); }

QWidget* SettingsView::makeGeneralTab()
{
    auto* tab = new QWidget();
    m_generalForm = new QFormLayout(tab);

    m_saveFormat = picker<ImageFormat>();
    connect(m_saveFormat, &QComboBox::activated, this,
            [this](int index) { m_store.saveFormat.set(allCases<ImageFormat>[static_cast<std::size_t>(index)]); });
    m_generalForm->addRow(QStringLiteral("Save Format"), m_saveFormat);

    m_quality = new QSlider(Qt::Horizontal);
    // The range is in steps rather than percent, so one key press moves five percent.
    m_quality->setRange(kQualityMinSteps, kQualityMaxSteps);
    m_quality->setSingleStep(1);
    m_quality->setPageStep(1);
    m_qualityLabel = new QLabel();
    // Steps as whole percentages over 100, so 17 steps store exactly 0.85.
    connect(m_quality, &QSlider::valueChanged, this,
            [this](int steps) { m_store.jpegQuality.set(steps * kQualityStepPercent / 100.0); });
    // valueChanged, unlike activated, also fires on setValue, which is why refresh blocks the
    // slider.
    m_generalForm->addRow(m_qualityLabel, m_quality);

    m_afterCapture = picker<PostCaptureAction>();
    connect(m_afterCapture, &QComboBox::activated, this, [this](int index) {
        m_store.postCaptureAction.set(allCases<PostCaptureAction>[static_cast<std::size_t>(index)]);
    });
    m_generalForm->addRow(QStringLiteral("After Capture"), m_afterCapture);

    m_closePanel = picker<PanelAutoClose>();
    connect(m_closePanel, &QComboBox::activated, this, [this](int index) {
        m_store.panelAutoClose.set(allCases<PanelAutoClose>[static_cast<std::size_t>(index)]);
    });
    m_generalForm->addRow(QStringLiteral("Close Panel After"), m_closePanel);

    m_showCursor = new QCheckBox(QStringLiteral("Show Cursor in Captures"));
    // clicked, unlike toggled, is not emitted by setChecked, so only the user's click writes the
    // store.
    connect(m_showCursor, &QCheckBox::clicked, this, [this](bool on) { m_store.showCursor.set(on); });
    m_generalForm->addRow(m_showCursor);
    return tab;
}

QWidget* SettingsView::makeRecordingTab()
{
    auto* tab = new QWidget();
    auto* form = new QFormLayout(tab);
    m_systemAudio = new QCheckBox(QStringLiteral("Capture System Audio"));
    connect(m_systemAudio, &QCheckBox::clicked, this, [this](bool on) { m_store.captureSystemAudio.set(on); });
    form->addRow(m_systemAudio);
    // An 8-pixel gap separates the toggle from the fixed format and output lines.
    form->addItem(new QSpacerItem(0, 8));
    form->addRow(secondaryText(QStringLiteral("Recording Format: H.264 / AAC in MP4"), false));
    // Only a label: computed once when the tab is built and never refreshed.
    const QString movies =
        QDir(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)).filePath(QStringLiteral("Zandrel"));
    m_output = secondaryText(QStringLiteral("Output: ") + displayPath(movies), false);
    form->addRow(m_output);
    return tab;
}

QWidget* SettingsView::makeHistoryTab(CaptureHistory* captureHistory)
{
    auto* tab = new QWidget();
    auto* form = new QFormLayout(tab);

    auto* stepper = new QWidget();
    auto* row = new QHBoxLayout(stepper);
    row->setContentsMargins(0, 0, 0, 0);
    m_retentionLabel = new QLabel();
    m_retentionDown = new QToolButton();
    // The minus is the Unicode minus sign, not a hyphen.
    m_retentionDown->setText(QStringLiteral("−"));
    m_retentionUp = new QToolButton();
    m_retentionUp->setText(QStringLiteral("+"));
    connect(m_retentionDown, &QToolButton::clicked, this, [this] { stepRetention(-1); });
    connect(m_retentionUp, &QToolButton::clicked, this, [this] { stepRetention(+1); });
    row->addWidget(m_retentionLabel, 1);
    row->addWidget(m_retentionDown);
    row->addWidget(m_retentionUp);
    form->addRow(stepper);

    // Only a label, computed once from the generic data location when the tab is built.
    const QString history = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                .filePath(QStringLiteral("Zandrel/History"));
    m_storage = secondaryText(QStringLiteral("Storage: ") + displayPath(history), true);
    form->addRow(m_storage);

    m_clearHistory = new QPushButton(QStringLiteral("Clear All History"));
    QPalette red = m_clearHistory->palette();
    // Only the active and inactive groups are recoloured, so a disabled button keeps the palette's
    // disabled text colour.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        red.setColor(group, QPalette::ButtonText, QColor(0xFF, 0x3B, 0x30));
    m_clearHistory->setPalette(red);
    // With no history, the button is disabled and never connected.
    m_clearHistory->setEnabled(captureHistory != nullptr);
    if (captureHistory)
        connect(m_clearHistory, &QPushButton::clicked, captureHistory, &CaptureHistory::clearAll);
    form->addRow(m_clearHistory);
    return tab;
}

void SettingsView::stepRetention(int direction)
{
    // Steps of seven from the stored value, clamped to 1 to 365: from 30, + gives 37; from 362, +
    // gives 365; from 3, − gives 1; from 1000, − gives 365, not 993.
    const std::int64_t days = m_store.historyRetentionDays();
    const std::int64_t stepped =
        std::clamp<std::int64_t>(days + direction * retentionStep, minimumRetentionDays, maximumRetentionDays);
    m_store.historyRetentionDays.set(stepped);
}

void SettingsView::refresh()
{
    // Without the blockers, setValue would fire valueChanged and store the clamped step,
    // overwriting a stored quality such as 5.0 just by showing it.
    const QSignalBlocker b1(m_saveFormat), b2(m_quality), b3(m_afterCapture), b4(m_closePanel), b5(m_showCursor),
        b6(m_systemAudio);
    m_saveFormat->setCurrentIndex(caseIndex(m_store.saveFormat()));
    const double quality = m_store.jpegQuality();
    // 0.85 gives 17 steps; NaN or infinity gives 0, clamped to step 2; 5.0 gives 100, clamped to
    // 20, while the label still shows the stored value.
    const double steps = std::isfinite(quality) ? std::round(quality * 100.0 / kQualityStepPercent) : 0.0;
    m_quality->setValue(static_cast<int>(std::clamp(steps, double(kQualityMinSteps), double(kQualityMaxSteps))));
    m_qualityLabel->setText(qualityLabel(quality));
    // The quality row shows only while the format is JPEG; after a format change in the store,
    // this same refresh shows or hides the row.
    m_generalForm->setRowVisible(m_quality, m_store.saveFormat() == ImageFormat::jpeg);
    m_afterCapture->setCurrentIndex(caseIndex(m_store.postCaptureAction()));
    m_closePanel->setCurrentIndex(caseIndex(m_store.panelAutoClose()));
    m_showCursor->setChecked(m_store.showCursor());
    m_systemAudio->setChecked(m_store.captureSystemAudio());
    const std::int64_t days = m_store.historyRetentionDays();
    m_retentionLabel->setText(retentionLabel(days));
    // At a bound the matching button is disabled; a stored 1000 disables + and leaves − enabled.
    m_retentionDown->setEnabled(days > minimumRetentionDays);
    m_retentionUp->setEnabled(days < maximumRetentionDays);
}

} // namespace zandrel
