// The one file writer: who may read each kind of file, what a failed write leaves behind (the
// old file, nothing else) and what it reports; and the image encoder's two formats.
#include "base/FileWriter.h"
#include "base/ImageEncoder.h"
#include "support/FileSizeLimit.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace zandrel;
using FileWriter::Access;

namespace {

mode_t modeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 07777;
    return st.st_mode & 0777;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writePlain(const QString& path, const QByteArray& bytes, mode_t mode)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && (f.close(), true) &&
        ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Sets the process's umask for the scope of one case.
struct ScopedUmask {
    mode_t old;
    explicit ScopedUmask(mode_t mask) : old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old); }
};

QString nameOne(int n) { return n == 1 ? QStringLiteral("shot.png") : QStringLiteral("shot %1.png").arg(n); }

} // namespace

// Each kind of file, new and replacing an older one, under two umasks: the user's files follow
// the umask (and a replaced file of theirs keeps its bits), the program's own are 0600 always.
TEST(FileWriter, PermissionsFollowWhoseFileItIs)
{
    struct Case {
        const char* name;
        Access access;
        mode_t umask;
        std::optional<mode_t> older; // a file already at the name, with these bits
        bool create; // FileWriter::create rather than replace
        mode_t expected;
    };
    const Case cases[] = {
        {"user save, umask 022", Access::user, 022, std::nullopt, false, 0644},
        {"user save, umask 077", Access::user, 077, std::nullopt, false, 0600},
        {"user save over their 0640 file", Access::user, 022, 0640, false, 0640},
        {"user save over their 0666 file, umask 077", Access::user, 077, 0666, false, 0666},
        {"quick save (new name), umask 027", Access::user, 027, std::nullopt, true, 0640},
        {"owner file, umask 000", Access::owner, 0, std::nullopt, false, 0600},
        {"owner file over a 0644 file", Access::owner, 022, 0644, false, 0600},
        {"owner file under a new name, umask 000", Access::owner, 0, std::nullopt, true, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shot.png"));
        if (c.older) {
            ASSERT_TRUE(writePlain(path, "older", *c.older));
        }
        const ScopedUmask mask(c.umask);
        QString written = path;
        if (c.create) {
            const Result<QString> made = FileWriter::create(dir.path(), nameOne, 5, "new bytes", c.access);
            ASSERT_TRUE(made.ok()) << made.description().toStdString();
            written = *made;
        } else {
            const Result<void> replaced = FileWriter::replace(path, "new bytes", c.access);
            ASSERT_TRUE(replaced.ok()) << replaced.description().toStdString();
        }
        EXPECT_EQ(readAll(written), QByteArray("new bytes"));
        EXPECT_EQ(modeOf(written), c.expected);
        EXPECT_EQ(entries(dir.path()).size(), c.older && c.create ? 2 : 1) << "no temporary left beside it";
    }
}

// A write that cannot finish leaves the file at the name as it was, no temporary beside it, and
// an error that names the path and the system's reason.
TEST(FileWriter, AFailedWriteKeepsTheOldFileAndReports)
{
    for (const Access access : {Access::user, Access::owner}) {
        SCOPED_TRACE(access == Access::user ? "user" : "owner");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shot.png"));
        ASSERT_TRUE(writePlain(path, "the older image", 0644));
        Result<void> replaced = Result<void>::success();
        {
            const test::ScopedFileSizeLimit full(4096);
            replaced = FileWriter::replace(path, QByteArray(100'000, 'x'), access);
        }
        ASSERT_FALSE(replaced.ok());
        EXPECT_TRUE(replaced.description().contains(path)) << replaced.description().toStdString();
        EXPECT_TRUE(replaced.description().endsWith(QString::fromLocal8Bit(std::strerror(EFBIG))))
            << replaced.description().toStdString();
        EXPECT_EQ(readAll(path), QByteArray("the older image"));
        EXPECT_EQ(modeOf(path), 0644u);
        EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("shot.png")});

        // A new name is never taken by a cut-off file either.
        Result<QString> made = Result<QString>::failure({});
        {
            const test::ScopedFileSizeLimit full(4096);
            made = FileWriter::create(dir.path(), nameOne, 5, QByteArray(100'000, 'x'), access);
        }
        EXPECT_FALSE(made.ok());
        EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("shot.png")});
        EXPECT_EQ(readAll(path), QByteArray("the older image"));
    }
}

TEST(FileWriter, AnUnwritableFolderOrAFolderAtTheNameIsReported)
{
    QTemporaryDir dir;
    const QString folderAtName = dir.filePath(QStringLiteral("taken.png"));
    ASSERT_TRUE(QDir().mkdir(folderAtName));
    ASSERT_TRUE(writePlain(folderAtName + QStringLiteral("/inside"), "kept", 0600));
    // Root writes into a 0555 folder; a folder under /proc takes no new file from anyone.
    const QString locked = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(locked));
    ::chmod(QFile::encodeName(locked).constData(), 0555);
    const QString unwritable = (::geteuid() == 0 ? QStringLiteral("/proc/self") : locked) + QStringLiteral("/shot.png");
    const QString missing = dir.filePath(QStringLiteral("gone/shot.png"));

    for (const QString& path : {folderAtName, unwritable, missing}) {
        SCOPED_TRACE(path.toStdString());
        const Result<void> replaced = FileWriter::replace(path, "bytes", Access::user);
        ASSERT_FALSE(replaced.ok());
        EXPECT_TRUE(replaced.description().contains(path)) << replaced.description().toStdString();
    }
    EXPECT_EQ(readAll(folderAtName + QStringLiteral("/inside")), QByteArray("kept"));
    EXPECT_EQ(entries(dir.path()), (QStringList{QStringLiteral("locked"), QStringLiteral("taken.png")}));
    ::chmod(QFile::encodeName(locked).constData(), 0755);
}

// A new name is claimed only while free: taken names are skipped, never replaced.
TEST(FileWriter, CreateNeverReplaces)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writePlain(dir.filePath(nameOne(1)), "first", 0644));
    ASSERT_TRUE(writePlain(dir.filePath(nameOne(2)), "second", 0644));
    const Result<QString> made = FileWriter::create(dir.path(), nameOne, 5, "third", Access::user);
    ASSERT_TRUE(made.ok()) << made.description().toStdString();
    EXPECT_EQ(*made, dir.filePath(nameOne(3)));
    EXPECT_EQ(readAll(dir.filePath(nameOne(1))), QByteArray("first"));
    EXPECT_EQ(readAll(dir.filePath(nameOne(2))), QByteArray("second"));

    const Result<QString> full = FileWriter::create(dir.path(), nameOne, 3, "fourth", Access::user);
    EXPECT_FALSE(full.ok());
    EXPECT_EQ(entries(dir.path()).size(), 3) << "the temporary is gone";
}

// The editor's save and the quick save read the format the same way; both formats decode to the
// pixels they were given (JPEG within its loss).
TEST(ImageEncoder, FormatsByNameAndBytesThatDecode)
{
    struct NameCase {
        const char* name;
        ImageEncoder::Format format;
    };
    for (const NameCase& c :
         {NameCase{"a.png", ImageEncoder::Format::png}, NameCase{"a.JPG", ImageEncoder::Format::jpeg},
          NameCase{"a.jpeg", ImageEncoder::Format::jpeg}, NameCase{"a.JpEg", ImageEncoder::Format::jpeg},
          NameCase{"a.jpg.png", ImageEncoder::Format::png}, NameCase{"jpg", ImageEncoder::Format::png},
          NameCase{"a.tiff", ImageEncoder::Format::png}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImageEncoder::formatForFileName(QString::fromLatin1(c.name)), c.format);
    }

    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 90));
    for (int x = 0; x < 32; ++x)
        for (int y = 0; y < 32; ++y)
            image.setPixel(x, y, qRgb(20, 180, 60));
    struct FormatCase {
        ImageEncoder::Format format;
        const char* reader;
        int tolerance;
    };
    for (const FormatCase& c :
         {FormatCase{ImageEncoder::Format::png, "png", 0}, FormatCase{ImageEncoder::Format::jpeg, "jpeg", 6}}) {
        SCOPED_TRACE(c.reader);
        const Result<QByteArray> bytes = ImageEncoder::encode(image, c.format, 95);
        ASSERT_TRUE(bytes.ok()) << bytes.description().toStdString();
        QBuffer buffer(const_cast<QByteArray*>(&bytes.value()));
        QImageReader reader(&buffer);
        EXPECT_EQ(reader.format(), QByteArray(c.reader));
        const QImage decoded = reader.read();
        ASSERT_EQ(decoded.size(), image.size());
        for (const QPoint p : {QPoint(8, 8), QPoint(56, 24)}) {
            const QRgb want = image.pixel(p), got = decoded.pixel(p);
            EXPECT_LE(std::abs(qRed(want) - qRed(got)), c.tolerance);
            EXPECT_LE(std::abs(qGreen(want) - qGreen(got)), c.tolerance);
            EXPECT_LE(std::abs(qBlue(want) - qBlue(got)), c.tolerance);
        }
    }
    EXPECT_FALSE(ImageEncoder::encode(QImage(), ImageEncoder::Format::png).ok());
}

// A screen-sized PNG is compressed in strips on several threads with the matcher tuned for long
// repeats: every pixel still decodes as it was, across strip seams and long matches.
TEST(ImageEncoder, AStripedPngDecodesToEveryPixel)
{
    QImage image(1500, 700, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Flat bands, repeated glyph-like runs and noise, as screens have them.
            const bool band = (y / 40) % 3 == 0;
            const int glyph = (x % 37) * 7 + (y % 11) * 13;
            const auto noise = static_cast<unsigned>(x * 2654435761u ^ y * 40503u);
            row[x] = band ? qRgb(240, 240, 244)
                          : (x < 1000 ? qRgb(glyph & 255, (glyph * 3) & 255, 90)
                                      : qRgb(int(noise & 255), int((noise >> 8) & 255), int((noise >> 16) & 255)));
        }
    }
    const Result<QByteArray> png = ImageEncoder::encode(image, ImageEncoder::Format::png);
    ASSERT_TRUE(png.ok());
    const QImage decoded = QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(decoded.size(), image.size());
    int differing = 0;
    for (int y = 0; y < image.height(); ++y)
        differing += std::memcmp(decoded.constScanLine(y), image.constScanLine(y), size_t(image.width()) * 4) != 0;
    EXPECT_EQ(differing, 0);
}
