// The program as a user installs it: `cmake --install` into a folder of its own, the folder then
// moved elsewhere, and the program run from there with the build and source trees out of its sight
// (in a private mount namespace an empty folder is bound over each, where the test may make one),
// so that whatever it needs must come from the install; the phone-number module it maps must be the
// installed one either way. The install holds exactly the program, its phone-number module, a
// desktop entry that starts it and the tray icon's design as the program's icon. The moved
// program docks its icon in the tray, and a text capture chosen from its menu and dragged over a
// phone number, as a user does, shows the number's chip, which only the phone-number module finds.
#include "app/AppDelegate.h"
#include "app/StatusMenu.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QStyleHints>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <unistd.h>

namespace zandrel {
namespace {

using namespace test;
using namespace test::x11;

constexpr int kDown = 0xff54, kReturn = 0xff0d;
constexpr int kNamespaceFailed = 125;

// The install, made once for the tests: into <dir>/staged, then moved to <dir>/moved/here.
struct Install {
    QTemporaryDir dir;
    QString prefix;
    QString failure;
};

const Install& installed()
{
    static const std::unique_ptr<Install> made = [] {
        auto install = std::make_unique<Install>();
        if (!install->dir.isValid()) {
            install->failure = QStringLiteral("cannot make a temporary folder: ") + install->dir.errorString();
            return install;
        }
        const QString staged = install->dir.filePath(QStringLiteral("staged"));
        // One component, so that the build tree's install_manifest.txt (what a real install
        // wrote, the list to uninstall by) is left alone.
        QProcess cmake;
        cmake.start(QStringLiteral(ZANDREL_CMAKE),
                    {QStringLiteral("--install"), QStringLiteral(ZANDREL_BUILD_TREE), QStringLiteral("--prefix"),
                     staged, QStringLiteral("--component"), QStringLiteral("Zandrel")});
        if (!cmake.waitForFinished(120'000) || cmake.exitStatus() != QProcess::NormalExit || cmake.exitCode() != 0) {
            install->failure = QStringLiteral("cmake --install failed: ") + QString::fromLocal8Bit(cmake.readAll());
            return install;
        }
        const QString moved = install->dir.filePath(QStringLiteral("moved/here"));
        if (!QDir().mkpath(install->dir.filePath(QStringLiteral("moved"))) || !QDir().rename(staged, moved)) {
            install->failure = QStringLiteral("cannot move the install to ") + moved;
            return install;
        }
        for (const QString& tree : {QStringLiteral(ZANDREL_BUILD_TREE), QStringLiteral(ZANDREL_SOURCE_TREE)}) {
            const QString canonical = QFileInfo(tree).canonicalFilePath() + QLatin1Char('/');
            if (QFileInfo(moved).canonicalFilePath().startsWith(canonical)) {
                install->failure =
                    QStringLiteral("the temporary folder lies inside %1, which the test hides").arg(tree);
                return install;
            }
        }
        install->prefix = moved;
        return install;
    }();
    return *made;
}

QString installedPath(const char* folder, const QString& name)
{
    return QDir(installed().prefix).filePath(QString::fromUtf8(folder) + QLatin1Char('/') + name);
}

// The desktop entry's keys of its [Desktop Entry] group.
std::map<QString, QString> desktopEntry(const QString& path)
{
    QFile file(path);
    std::map<QString, QString> keys;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inGroup = line == QStringLiteral("[Desktop Entry]");
        else if (const qsizetype equals = line.indexOf(QLatin1Char('=')); inGroup && equals > 0)
            keys[line.left(equals)] = line.mid(equals + 1);
    }
    return keys;
}

TEST(InstallTest, TheInstallHoldsTheProgramItsModuleAnEntryThatStartsItAndTheTrayIcon)
{
    const Install& install = installed();
    ASSERT_TRUE(install.failure.isEmpty()) << install.failure.toStdString();

    // Exactly these files: no test, bench, tool or static library comes along.
    std::set<QString> files;
    QDirIterator walk(install.prefix, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext())
        files.insert(QDir(install.prefix).relativeFilePath(walk.next()));
    const QString data = QStringLiteral(ZANDREL_INSTALL_DATADIR);
    const std::set<QString> expected{
        QStringLiteral(ZANDREL_INSTALL_BINDIR "/zandrel"),
        QStringLiteral(ZANDREL_INSTALL_MODULEDIR "/" ZANDREL_PHONE_MODULE_NAME),
        data + QStringLiteral("/applications/zandrel.desktop"),
        data + QStringLiteral("/icons/hicolor/scalable/apps/zandrel.svg"),
    };
    EXPECT_EQ(QStringList(files.begin(), files.end()).join(QLatin1Char(' ')).toStdString(),
              QStringList(expected.begin(), expected.end()).join(QLatin1Char(' ')).toStdString());
    EXPECT_TRUE(QFileInfo(installedPath(ZANDREL_INSTALL_BINDIR, QStringLiteral("zandrel"))).isExecutable());

    // The entry starts the installed program by name and shows the installed icon.
    const auto entry =
        desktopEntry(installedPath(ZANDREL_INSTALL_DATADIR, QStringLiteral("applications/zandrel.desktop")));
    EXPECT_EQ(entry.count(QStringLiteral("Type")) ? entry.at(QStringLiteral("Type")) : QString(),
              QStringLiteral("Application"));
    EXPECT_EQ(entry.count(QStringLiteral("Name")) ? entry.at(QStringLiteral("Name")) : QString(),
              QStringLiteral("Zandrel"));
    EXPECT_EQ(entry.count(QStringLiteral("Exec")) ? entry.at(QStringLiteral("Exec")) : QString(),
              QStringLiteral("zandrel"));
    const QString icon = entry.count(QStringLiteral("Icon")) ? entry.at(QStringLiteral("Icon")) : QString();
    const QString iconFile = installedPath(
        ZANDREL_INSTALL_DATADIR, QStringLiteral("icons/hicolor/scalable/apps/") + icon + QStringLiteral(".svg"));
    ASSERT_TRUE(QFileInfo::exists(iconFile)) << "the entry's icon \"" << icon.toStdString() << "\" is not installed";

    // The icon is the tray icon's design: rendered at 48 pixels, it matches the tray icon drawn
    // at that size in every pixel, up to rounding.
    constexpr int kSide = 48;
    QImageReader reader(iconFile);
    reader.setScaledSize(QSize(kSide, kSide));
    const QImage svg = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(svg.isNull()) << reader.errorString().toStdString();
    QImage tray(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    tray.fill(Qt::transparent);
    {
        QPainter painter(&tray);
        painter.scale(kSide / 18.0, kSide / 18.0);
        AppDelegate::drawStatusIcon(painter, QRectF(0, 0, 18, 18));
    }
    int worst = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const QRgb a = svg.pixel(x, y), b = tray.pixel(x, y);
            worst = std::max({worst, std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)),
                              std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        }
    }
    EXPECT_LE(worst, 8);
    svg.save(artifactDir() + QStringLiteral("/installed-icon.png"));
}

// Starts the program with the build and source trees hidden from it: in a private mount namespace
// an empty folder is bound over each. False when it could not start.
bool startWithTreesHidden(QProcess& process, const QString& program, const QString& emptyFolder,
                          const QProcessEnvironment& environment, bool hide = true)
{
    const QByteArray empty = QFile::encodeName(emptyFolder);
    const QByteArray build = QFile::encodeName(QStringLiteral(ZANDREL_BUILD_TREE));
    const QByteArray source = QFile::encodeName(QStringLiteral(ZANDREL_SOURCE_TREE));
    process.setProcessEnvironment(environment);
    if (!hide) {
        process.start(program, {});
        return process.waitForStarted(10'000);
    }
    process.setChildProcessModifier([empty, build, source] {
        // Between fork and exec: system calls only.
        const auto fail = [](const char* step) {
            const char* reason = std::strerror(errno);
            [[maybe_unused]] auto a = ::write(STDERR_FILENO, step, std::strlen(step));
            [[maybe_unused]] auto b = ::write(STDERR_FILENO, reason, std::strlen(reason));
            ::_exit(kNamespaceFailed);
        };
        if (::unshare(CLONE_NEWNS) != 0)
            fail("unshare: ");
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            fail("make-private: ");
        // The build tree first: it may lie inside the source tree, which then hides it again.
        if (::mount(empty.constData(), build.constData(), nullptr, MS_BIND, nullptr) != 0)
            fail("hiding the build tree: ");
        if (::mount(empty.constData(), source.constData(), nullptr, MS_BIND, nullptr) != 0)
            fail("hiding the source tree: ");
    });
    process.start(program, {});
    return process.waitForStarted(10'000);
}

QString digitsOf(const QString& text)
{
    QString digits;
    for (QChar c : text)
        if (c.isDigit())
            digits += c;
    return digits;
}

// The files of that name a process maps, each once.
QStringList mappedFiles(qint64 pid, const QString& name)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList files;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        // The path is the last field; it may hold spaces, and it is the only field that starts
        // with a slash.
        const qsizetype slash = line.indexOf('/');
        const QString path = slash < 0 ? QString() : QFile::decodeName(line.mid(slash));
        if (QFileInfo(path).fileName() == name && !files.contains(path))
            files.append(path);
    }
    return files;
}

// Black text on white in a window of its own, shown until the server shows its letters.
std::unique_ptr<QLabel> showText(const QString& text, const QRect& geometry)
{
    auto label = std::make_unique<QLabel>(text, nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    label->setAutoFillBackground(true);
    label->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    label->setFont(font);
    label->setGeometry(geometry);
    label->show();
    const bool lettered = waitUntil(
        [&] {
            const QImage shown = rawGrab(rootRect(std::uint32_t(label->winId())));
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    if (qGray(shown.pixel(x, y)) < 64)
                        return true;
            return false;
        },
        10'000);
    return lettered ? std::move(label) : nullptr;
}

class InstalledProgramX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display with a tray (run under scripts/x-session)";
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            GTEST_SKIP() << "needs xclip (scripts/bootstrap installs it)";
        ASSERT_TRUE(m_dir.isValid()) << m_dir.errorString().toStdString();
        ASSERT_TRUE(QDir().mkpath(emptyFolder()));
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        ASSERT_TRUE(startWithTreesHidden(probe, QStringLiteral("/bin/true"), emptyFolder(),
                                         QProcessEnvironment::systemEnvironment()));
        probe.waitForFinished(10'000);
        // Without the right to make a mount namespace the program runs in plain sight of the
        // trees; the module it maps is still checked.
        m_hide = probe.exitCode() != kNamespaceFailed;
        if (!m_hide)
            std::cerr << "cannot hide the build and source trees here: " << probe.readAll().toStdString() << '\n';
        ASSERT_TRUE(!m_hide || probe.exitCode() == 0);
        const Install& install = installed();
        ASSERT_TRUE(install.failure.isEmpty()) << install.failure.toStdString();
    }

    void TearDown() override
    {
        if (m_app.state() == QProcess::NotRunning)
            return;
        m_app.terminate();
        if (!m_app.waitForFinished(5000)) {
            m_app.kill();
            m_app.waitForFinished();
        }
    }

    // The program's shown windows of some size other than its tray icon and its overlay (as large
    // as the screen): its menu, its result panel.
    std::vector<QRect> shownWindows() const
    {
        const QSize screen = rootRect(rootWindow()).size();
        std::vector<QRect> rects;
        for (std::uint32_t w : windowsOfProcess(rootWindow(), m_app.processId(), isViewable)) {
            const QRect r = rootRect(w);
            if (w != m_icon && r.size() != screen && r.width() >= 100 && r.height() >= 60)
                rects.push_back(r);
        }
        return rects;
    }

    bool overlayShown() const
    {
        const QSize screen = rootRect(rootWindow()).size();
        return !windowsOfProcess(rootWindow(), m_app.processId(), [&](std::uint32_t w) {
                    return isViewable(w) && rootRect(w).size() == screen;
                }).empty();
    }

    // "Capture Text (OCR)" chosen in the tray menu with the keyboard, then a drag across the
    // window; what the clipboard then holds once it holds `expected`, else nothing.
    QString captureText(const QWidget& window, const std::function<bool(const QString&)>& expected)
    {
        // A press within the double-click interval of the one before (the last drag's, when the
        // text came quickly) is a double click, which opens no menu; a user clicks again later.
        const qint64 interval = QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50;
        if (m_lastPress.isValid() && m_lastPress.elapsed() < interval)
            spin(int(interval - m_lastPress.elapsed()));
        const std::vector<QRect> before = shownWindows();
        const QRect icon = rootRect(m_icon);
        fakeMotion(icon.center());
        fakeButton(1, true);
        fakeButton(1, false);
        // The menu is the new window; tooltips are smaller than any of it.
        QRect menu;
        const bool opened = waitUntil(
            [&] {
                for (const QRect& r : shownWindows())
                    if (r.height() >= 200 && std::find(before.begin(), before.end(), r) == before.end())
                        menu = r;
                return menu.isValid();
            },
            10'000);
        if (!opened) {
            ADD_FAILURE() << "no menu opened";
            return {};
        }
        // Keys are sent once the menu shows painted (an unpainted window shows one colour), by
        // when it holds the keyboard it takes on opening.
        if (!waitUntil([&] { return colourCount(rawGrab(menu)) >= 16; }, 10'000)) {
            ADD_FAILURE() << "the menu never painted";
            return {};
        }
        // The pointer off the menu, so that no item is chosen by hovering.
        fakeMotion(QPoint(10, 10));
        // Down to the item: the entries above it that the keyboard stops at, then the item.
        MenuState state;
        state.hasRecorder = state.scrollingAvailable = state.textCaptureAvailable = state.historyAvailable = true;
        int presses = 0;
        for (const MenuEntry& entry : statusMenuEntries(state)) {
            const bool stop = entry.kind == MenuEntry::Kind::item || entry.kind == MenuEntry::Kind::submenu;
            presses += stop && entry.enabled;
            if (entry.action == MenuAction::captureText)
                break;
        }
        for (int i = 0; i < presses; ++i) {
            fakeKey(kDown, true);
            fakeKey(kDown, false);
        }
        fakeKey(kReturn, true);
        fakeKey(kReturn, false);
        if (!waitUntil([&] { return overlayShown(); }, 10'000)) {
            ADD_FAILURE() << "no area overlay after \"Capture Text (OCR)\"";
            return {};
        }
        // The overlay takes the pointer once it has painted its dimmed screen over the window.
        const QRect area = rootRect(std::uint32_t(window.winId()));
        const QRect corner(area.topLeft() + QPoint(4, 4), QSize(1, 1));
        if (!waitUntil([&] { return qGray(rawGrab(corner).pixel(0, 0)) < 230; }, 10'000)) {
            ADD_FAILURE() << "the overlay never dimmed the screen";
            return {};
        }
        m_lastPress.start();
        fakeDrag(area.topLeft(), area.bottomRight());
        QString text;
        if (!waitUntil([&] { return expected(text = pastedText().value_or(QString())); }, 60'000)) {
            ADD_FAILURE() << "the clipboard holds \"" << text.toStdString() << "\" after the text capture";
            return {};
        }
        return text;
    }

    QString emptyFolder() const { return m_dir.filePath(QStringLiteral("empty")); }

    QTemporaryDir m_dir;
    bool m_hide = true;
    QElapsedTimer m_lastPress;
    QProcess m_app;
    std::uint32_t m_icon = 0;
};

TEST_F(InstalledProgramX11Test, TheMovedProgramDocksAndFindsAPhoneNumberInATextCapture)
{
    // Folders of its own, so that nothing of another run's is read or left behind.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString folder = m_dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QString::fromLatin1(name), folder);
    }
    m_app.setProcessChannelMode(QProcess::ForwardedChannels);
    ASSERT_TRUE(startWithTreesHidden(m_app, installedPath(ZANDREL_INSTALL_BINDIR, QStringLiteral("zandrel")),
                                     emptyFolder(), environment, m_hide));

    const std::uint32_t tray = trayWindow();
    ASSERT_NE(tray, 0u) << "the session has no tray";
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::vector<std::uint32_t> icons = windowsOfProcess(tray, m_app.processId(), isViewable);
            m_icon = icons.empty() ? 0 : icons.front();
            return m_icon != 0 || m_app.state() == QProcess::NotRunning;
        },
        20'000));
    ASSERT_NE(m_icon, 0u) << "the installed program never docked its icon";

    // One line without anything to detect gives the panel's height without chips.
    const std::unique_ptr<QLabel> plain = showText(QStringLiteral("Lunch at noon"), QRect(600, 120, 720, 100));
    const std::unique_ptr<QLabel> phone = showText(QStringLiteral("Call +1 650 253 0000"), QRect(600, 640, 720, 100));
    ASSERT_TRUE(plain && phone);
    const QString lunch =
        captureText(*plain, [](const QString& text) { return text.contains(QStringLiteral("noon")); });
    ASSERT_FALSE(lunch.isEmpty());
    ASSERT_FALSE(lunch.trimmed().contains(QLatin1Char('\n'))) << lunch.toStdString();
    std::vector<QRect> panels;
    ASSERT_TRUE(waitUntil([&] { return (panels = shownWindows()).size() == 1; }, 10'000)) << "no result panel";
    const int plainHeight = panels.front().height();

    const QString call =
        captureText(*phone, [](const QString& text) { return digitsOf(text).contains(QStringLiteral("16502530000")); });
    ASSERT_FALSE(call.isEmpty());
    ASSERT_FALSE(call.trimmed().contains(QLatin1Char('\n'))) << call.toStdString();
    // The phone number's chip adds a row to the panel of the same one line of text.
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const QRect& r : shownWindows())
                if (r.height() > plainHeight)
                    return true;
            return false;
        },
        30'000))
        << "no chip for the phone number in \"" << call.toStdString()
        << "\": the module was not found or found nothing";
    // The module it found is the install's, wherever the build tree lies.
    const QString module =
        QFileInfo(installedPath(ZANDREL_INSTALL_MODULEDIR, QStringLiteral(ZANDREL_PHONE_MODULE_NAME)))
            .canonicalFilePath();
    EXPECT_EQ(
        mappedFiles(m_app.processId(), QStringLiteral(ZANDREL_PHONE_MODULE_NAME)).join(QLatin1Char(' ')).toStdString(),
        module.toStdString());
    EXPECT_EQ(m_app.state(), QProcess::Running);
}

} // namespace
} // namespace zandrel
