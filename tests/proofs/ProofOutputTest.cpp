// The two places where the proofs meet files they do not own: the fixed output name in a shared
// folder, which someone else may have planted, and the backdrop file an environment variable
// names, which may be anything.
#include "proofs/ProofOutput.h"
#include "base/FileWriter.h"
#include "proofs/ProofBaseFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace zandrel;
using namespace zandrel::proofs;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A placeholder comes back instead of an empty array, so an unreadable file fails the
    // comparison and can never match an expected empty content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A short write counts as failure, not just a failed open.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QStringList entries(const QString& dir)
{
    // Hidden and System are included so that a leftover dot-file, link or pipe beside the target
    // still shows up; only . and .. are left out.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

quint32 crc32(const char* data, int length)
{
    quint32 c = 0xffffffffu;
    for (int i = 0; i < length; ++i) {
        c ^= static_cast<quint8>(data[i]);
        // The mask 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is XORed in without a branch. Together with the all-ones start and the final
        // inversion, this is the CRC that PNG chunks carry.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A valid PNG whose header claims a giant image: a few dozen bytes that would ask for gigabytes.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    // A real 1 x 1 PNG gives valid chunks and data, so only the header's dimensions lie about the
    // image.
    QImage tiny(1, 1, QImage::Format_RGB32);
    tiny.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    tiny.save(&buffer, "PNG");
    // The IHDR chunk: length at 8, type at 12, width and height at 16 and 20, CRC at 29.
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    // The CRC covers the chunk type and its 13 data bytes, 4 + 13 = 17 bytes from offset 12, and
    // is stored right after them at 12 + 17 = 29. Without it a decoder would reject the file
    // before reading the size.
    qToBigEndian(crc32(png.constData() + 12, 17), png.data() + 29);
    return png;
}

} // namespace

TEST(ProofOutput, ReplacesTheFileAtTheNameWithAPrivateOne)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("zandrel-editor-proof.png"));
    ASSERT_TRUE(writeFile(target, "older run"));
    ::chmod(QFile::encodeName(target).constData(), 0644);

    ASSERT_TRUE(FileWriter::replace(target, "new bytes", FileWriter::Access::owner).ok());
    EXPECT_EQ(readAll(target), QByteArray("new bytes"));
    struct stat st {};
    // lstat, not stat, so a link left at the name is seen as a link rather than as whatever it
    // points to.
    ASSERT_EQ(::lstat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "no one else may read a desktop screenshot";
    EXPECT_EQ(st.st_uid, ::getuid());
    // A lone entry means any temporary file used on the way was renamed or removed.
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("zandrel-editor-proof.png")}) << "nothing left beside it";
}

TEST(ProofOutput, APlantedLinkIsReplacedNeverFollowed)
{
    QTemporaryDir dir;
    const QString victim = dir.filePath(QStringLiteral("victim"));
    ASSERT_TRUE(writeFile(victim, "keep me"));
    const QString target = dir.filePath(QStringLiteral("zandrel-crop-proof.png"));
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(target).constData()), 0);
    // A dangling link, through which a new file would be created, is no different.
    const QString throughLink = dir.filePath(QStringLiteral("created-through-link"));
    const QString dangling = dir.filePath(QStringLiteral("dangling.png"));
    ASSERT_EQ(::symlink(QFile::encodeName(throughLink).constData(), QFile::encodeName(dangling).constData()), 0);

    // Both links must end up as regular files. Writing through them would change the victim or
    // create the dangling link's target.
    for (const QString& path : {target, dangling}) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(FileWriter::replace(path, "proof", FileWriter::Access::owner).ok());
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link itself was replaced";
        EXPECT_EQ(readAll(path), QByteArray("proof"));
    }
    EXPECT_EQ(readAll(victim), QByteArray("keep me"));
    // The dangling link's target must not have come into being.
    EXPECT_FALSE(QFile::exists(throughLink));
}

TEST(ProofOutput, FailuresNameThePathAndTheSystemsReason)
{
    QTemporaryDir dir;
    const QString folderAtName = dir.filePath(QStringLiteral("zandrel-editor-proof.png"));
    // A folder at the output name makes the final rename fail with EISDIR. A missing parent folder
    // fails with ENOENT instead.
    ASSERT_TRUE(QDir().mkdir(folderAtName));
    const QString missingFolder = dir.filePath(QStringLiteral("gone/zandrel-editor-proof.png"));

    struct Case {
        QString path;
        int error;
    };
    for (const Case& c : {Case{folderAtName, EISDIR}, Case{missingFolder, ENOENT}}) {
        SCOPED_TRACE(c.path.toStdString());
        const Result<void> r = FileWriter::replace(c.path, "proof", FileWriter::Access::owner);
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.description().contains(c.path)) << r.description().toStdString();
        // strerror text depends on the locale, so it is decoded the same way the description would
        // be.
        EXPECT_TRUE(r.description().endsWith(QString::fromLocal8Bit(std::strerror(c.error))))
            << r.description().toStdString();
    }
    EXPECT_TRUE(QFileInfo(folderAtName).isDir());
    // After both failures only the planted folder is left, so no temporary file survives a failed
    // attempt.
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("zandrel-editor-proof.png")})
        << "the temporary file is removed after a failed rename";

    const Result<void> unencodable =
        writePng(QImage(), dir.filePath(QStringLiteral("x.png")), QStringLiteral("could not encode the proof"));
    ASSERT_FALSE(unencodable.ok());
    EXPECT_EQ(unencodable.description(), QStringLiteral("could not encode the proof"));
}

TEST(ProofBaseFile, OnlyARegularImageFileWithinTheCapsIsRead)
{
    QTemporaryDir dir;
    QImage picture(37, 23, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));
    const QString png = dir.filePath(QStringLiteral("base.png"));
    ASSERT_TRUE(picture.save(png));
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(writeFile(text, "not an image"));
    const QString empty = dir.filePath(QStringLiteral("empty.png"));
    ASSERT_TRUE(writeFile(empty, ""));
    const QString fifo = dir.filePath(QStringLiteral("pipe.png"));
    // Opening a pipe that has no writer for reading would block. The case below expects an answer
    // without waiting.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = dir.filePath(QStringLiteral("huge.png"));
    {
        // Sparse: over the cap without the disk space.
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_GT(f.write(readAll(png)), 0);
        // Resizing past the written bytes makes a sparse file one byte over the cap that takes
        // almost no disk.
        ASSERT_TRUE(f.resize(kProofBaseMaxBytes + 1));
    }
    const QString bomb = dir.filePath(QStringLiteral("bomb.png"));
    // The header claims 100000 x 100000, which is 10^10 pixels, while the file itself stays tiny.
    ASSERT_TRUE(writeFile(bomb, pngClaiming(100'000, 100'000)));
    const QString link = dir.filePath(QStringLiteral("link.png"));
    ASSERT_EQ(::symlink(QFile::encodeName(png).constData(), QFile::encodeName(link).constData()), 0);

    struct Case {
        const char* what;
        QString path;
        bool read;
    };
    const Case cases[] = {
        {"a PNG", png, true},
        {"a link the user made to a PNG", link, true},
        {"an empty value", QString(), false},
        {"a missing file", dir.filePath(QStringLiteral("missing.png")), false},
        {"a folder", dir.path(), false},
        {"a file that is no image", text, false},
        {"an empty file", empty, false},
        {"a pipe without a writer (must not wait)", fifo, false},
        {"a file over the size cap", huge, false},
        {"an image over the allocation limit", bomb, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QImage> image = readProofBaseFile(c.path);
        // ASSERT stops the loop at the first case that goes the wrong way.
        ASSERT_EQ(image.has_value(), c.read);
        if (image) {
            // The odd 37 x 23 size and the pixel colour confirm the decoded image is this file and
            // not some other picture.
            EXPECT_EQ(image->size(), QSize(37, 23));
            EXPECT_EQ(image->pixelColor(5, 5), QColor(10, 200, 30));
        }
    }
}
