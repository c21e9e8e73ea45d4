#include "update/versionRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "checksum/crc32.h"
#include "drives/driveFile.h"
#include "shell/programPath.h"
#include "tests/support/scratchDir.h"

namespace velmora {
namespace {

VersionRecord sampleRecord() {
    VersionRecord r;
    r[UpdateFile::Program] = {101, 3, 0x11223344u, 2000000, 20261201, sha256Of("program", 7)};
    r[UpdateFile::Helper] = {100, 2, 0xCAFEBABEu, 90000, 20261130, sha256Of("helper", 6)};
    r[UpdateFile::Help] = {20261115, 0, 0x01020304u, 12345, 20261115, sha256Of("help", 4)};
    r[UpdateFile::DriveList] = {20261220, 0, 0xA0B0C0D0u, 777, 20261220, sha256Of("list", 4)};
    r.fileSetWord = 7;
    return r;
}

std::uint32_t le32(const RecordBytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

TEST(VersionRecord, FieldsSitAtTheirOffsetsAndSurviveARoundTrip) {
    VersionRecord r = sampleRecord();
    r.flags(UpdateFile::Help) = kResultChosen | kResultUpdated;
    const RecordBytes b = encodeVersionRecord(r);
    EXPECT_EQ(le32(b, 32), 101u);
    EXPECT_EQ(le32(b, 36), 3u);
    EXPECT_EQ(le32(b, 40), 0x11223344u);
    EXPECT_EQ(le32(b, 44), 2000000u);
    EXPECT_EQ(le32(b, 48), 20261201u);
    EXPECT_EQ(le32(b, 64), 100u);
    EXPECT_EQ(le32(b, 72), 0xCAFEBABEu);
    EXPECT_EQ(le32(b, 80), 20261130u);
    EXPECT_EQ(le32(b, 96), 20261220u);
    EXPECT_EQ(le32(b, 100), 0xA0B0C0D0u);
    EXPECT_EQ(le32(b, 104), 777u);
    EXPECT_EQ(le32(b, 112), 20261115u);
    EXPECT_EQ(le32(b, 120), 12345u);
    EXPECT_EQ(le32(b, 496), 3u);
    EXPECT_EQ(le32(b, 504), 7u);
    EXPECT_EQ(le32(b, 508), crc32Of(b.data(), 508));
    for (std::size_t at : {0u, 20u, 52u, 60u, 84u, 108u}) EXPECT_EQ(le32(b, at), 0u) << at;
    EXPECT_EQ(std::memcmp(b.data() + 128 + 64, r[UpdateFile::Help].sha256.data(), 32), 0);

    const auto back = decodeVersionRecord(b.data(), b.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, r);
    EXPECT_EQ(back->fileSetDigit(), 7);

    RecordBytes bad = b;
    bad[508] ^= 1;
    EXPECT_FALSE(versionRecordCrcValid(bad));
    EXPECT_FALSE(decodeVersionRecord(bad.data(), bad.size()));
    EXPECT_FALSE(decodeVersionRecord(b.data(), 511));
}

TEST(VersionRecord, SignatureVouchesForEveryByte) {
    const auto key = SigningKey::generate();
    const auto other = SigningKey::generate();
    ASSERT_TRUE(key && other);
    VersionRecord r = sampleRecord();
    RecordBytes signedBytes;
    ASSERT_TRUE(signVersionRecord(r, *key, signedBytes));
    const auto good = verifyPublishedRecord(signedBytes, key->publicKey());
    ASSERT_TRUE(good);
    EXPECT_EQ((*good)[UpdateFile::Program].sha256, sha256Of("program", 7));

    EXPECT_FALSE(verifyPublishedRecord(signedBytes, other->publicKey()));
    RecordBytes byOther;
    VersionRecord copy = sampleRecord();
    ASSERT_TRUE(signVersionRecord(copy, *other, byOther));
    EXPECT_FALSE(verifyPublishedRecord(byOther, key->publicKey()));

    // Any byte changed, with the CRC made to fit again, is refused.
    for (std::size_t i = 0; i < 508; ++i) {
        RecordBytes changed = signedBytes;
        changed[i] ^= 0x40;
        const std::uint32_t crc = crc32Of(changed.data(), 508);
        std::memcpy(changed.data() + 508, &crc, 4);
        ASSERT_FALSE(verifyPublishedRecord(changed, key->publicKey())) << "byte " << i;
    }
    // An unsigned record (the plain form, all-zero signature area) is refused too.
    EXPECT_FALSE(verifyPublishedRecord(encodeVersionRecord(sampleRecord()), key->publicKey()));
}

TEST(VersionRecord, PublicKeyText) {
    const auto key = SigningKey::generate();
    ASSERT_TRUE(key);
    const std::string text = hexText(key->publicKey());
    EXPECT_EQ(text.size(), 64u);
    EXPECT_EQ(parsePublicKey(text), key->publicKey());
    EXPECT_FALSE(parsePublicKey(text.substr(1)));
    EXPECT_FALSE(parsePublicKey(text.substr(0, 63) + "g"));
}

TEST(VersionRecord, AvailabilityRules) {
    struct Case {
        const char* what;
        std::int32_t version, build;  // published program and helper
        std::int32_t help, list;      // published dates
        bool helperPresent;
        bool program, helper, helpOffered, listOffered;
    };
    // Local: program and helper 1.00 build 2, help 2026-11-15, list 2026-12-20.
    const Case cases[] = {
        {"same everything", 100, 2, 20261115, 20261220, true, false, false, false, false},
        {"higher build", 100, 3, 20261115, 20261220, true, true, true, false, false},
        {"higher version, lower build", 101, 1, 20261115, 20261220, true, true, true, false, false},
        {"no helper beside the program", 101, 1, 20261115, 20261220, false, false, true, false, false},
        {"older version", 99, 9, 20261114, 20261219, true, false, false, false, false},
        {"same version, lower build", 100, 1, 20261115, 20261220, true, false, false, false, false},
        {"later help and list", 100, 2, 20261116, 20261221, true, false, false, true, true},
    };
    VersionRecord local;
    local[UpdateFile::Program] = {100, 2, 0, 1, 0, {}};
    local[UpdateFile::Helper] = {100, 2, 0, 1, 0, {}};
    local[UpdateFile::Help] = {20261115, 0, 0, 1, 20261115, {}};
    local[UpdateFile::DriveList] = {20261220, 0, 0, 1, 20261220, {}};
    for (const Case& c : cases) {
        VersionRecord p;
        p[UpdateFile::Program] = {c.version, c.build, 1, 10, 0, {}};
        p[UpdateFile::Helper] = {c.version, c.build, 1, 10, 0, {}};
        p[UpdateFile::Help] = {c.help, 0, 1, 10, c.help, {}};
        p[UpdateFile::DriveList] = {c.list, 0, 1, 10, c.list, {}};
        const Availability a = decideAvailability(p, local, c.helperPresent);
        EXPECT_EQ(a[UpdateFile::Program], c.program) << c.what;
        EXPECT_EQ(a[UpdateFile::Helper], c.helper) << c.what;
        EXPECT_EQ(a[UpdateFile::Help], c.helpOffered) << c.what;
        EXPECT_EQ(a[UpdateFile::DriveList], c.listOffered) << c.what;
    }
    // A record that publishes nothing (all zero, as an untrusted one is taken) offers nothing,
    // even against a local record that knows nothing either.
    EXPECT_FALSE(decideAvailability(VersionRecord{}, VersionRecord{}, true).any());
}

TEST(VersionRecord, LocalVersionsComeFromTheDriveListHeader) {
    DriveListHeader h;
    h.programVersion = 100;
    h.programBuild = 7;
    h.updateVersion = 102;
    h.updateBuild = 4;
    h.helpVersion = 20260101;
    h.listVersion = 20260202;
    h.listCrc = 0xABCDu;
    h.listSize = 99;
    const VersionRecord l = localVersions(h);
    EXPECT_EQ(l[UpdateFile::Helper].version, 102);
    EXPECT_EQ(l[UpdateFile::Helper].build, 4);
    EXPECT_EQ(l[UpdateFile::Help].date, 20260101);
    EXPECT_EQ(l[UpdateFile::DriveList].date, 20260202);
    EXPECT_EQ(l[UpdateFile::DriveList].size, 99u);

    testing::ScratchDir dir;
    const std::string exe = dir / "Velmora";
    std::ofstream(exe) << "x";
    noteRunningProgram(h, exe);
    EXPECT_EQ(h.programVersion, kVelmoraProgramVersion);
    EXPECT_EQ(h.programBuild, 1);
    EXPECT_GT(h.programDate, 20000101);

    setLocalVersion(h, UpdateFile::Helper, {105, 1, 0x55u, 1234, 20261224, {}});
    EXPECT_EQ(h.updateVersion, 105);
    EXPECT_EQ(h.updateSize, 1234);
    EXPECT_EQ(versionText(UpdateFile::Helper, localVersions(h)[UpdateFile::Helper]), "1.05 (Build 1)");
    EXPECT_EQ(versionText(UpdateFile::Help, localVersions(h)[UpdateFile::Help]), "2026.01.01");
}

TEST(VersionRecord, RestartRecordIsReadOnceAndDeleted) {
    testing::ScratchDir dir;
    const ProgramFiles files(dir / "Velmora");
    VersionRecord r = sampleRecord();
    r.flags(UpdateFile::Program) = kResultChosen | kResultUpdated;
    ASSERT_TRUE(writeRestartRecord(files, r));
    EXPECT_EQ(std::filesystem::file_size(dir / "Velmora.ver"), 512u);
    const auto back = takeRestartRecord(files);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->flags(UpdateFile::Program), 3u);
    EXPECT_FALSE(std::filesystem::exists(dir / "Velmora.ver"));
    EXPECT_FALSE(takeRestartRecord(files));

    // A damaged one is deleted as well and shows nothing.
    std::ofstream(dir / "Velmora.ver") << std::string(512, 'x');
    EXPECT_FALSE(takeRestartRecord(files));
    EXPECT_FALSE(std::filesystem::exists(dir / "Velmora.ver"));
}

}  // namespace
}  // namespace velmora
