/*
 * Checks the notification sound from download to playing: when the file is fetched into the cache
 * folder, which file is played, which player is started, and which files are refused. The tests
 * prepare a scratch folder, build a NotificationSound on it, wait for its download and then call
 * play(). A loopback host serves the sound and counts requests, while shell scripts on a replaced
 * PATH stand in for the players and write down their arguments. The scripts must be in place
 * before play() runs. main() moves the temporary directory first, so the shared instance also
 * stays inside the run's own folder.
 */
#include "utils/sound.h"
#include "utils/sound_player.h"

#include <gtest/gtest.h>
#include "support/loopback_server.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The length of 16 is needed because the text holds zero bytes: without it the string would stop
// at the first one, after five characters. With the 64 filler bytes the file is 80 bytes long.
const std::string SOUND_BYTES = std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(64, '\x7f');

// The sound file's web host, on loopback.
class SoundHost {
public:
    // The handler reads the status on each request, so set_status() works at any time after
    // construction. The second route redirects to the first.
    SoundHost() {
        _server.on("GET", SOUND_PATH, [this](const httplib::Request&, httplib::Response& res) {
            res.status = _status.load();
            if (res.status < 400)
                res.set_content(SOUND_BYTES, "audio/wav");
            else
                res.set_content("not here", "text/plain");
        });
        _server.on("GET", "/moved", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", SOUND_PATH);
        });
    }
    std::string url(const std::string& path = SOUND_PATH) const { return _server.base() + path; }
    // Counts requests for the sound's own path, so a download by way of /moved is one hit, not
    // two.
    int hits() { return static_cast<int>(_server.seen("GET", SOUND_PATH).size()); }
    void set_status(int status) { _status = status; }

private:
    static constexpr const char* SOUND_PATH = "/assets/audio/notify.wav";
    loopback::LoopbackServer _server;
    // Atomic because the handler reads it on the server's thread while the test sets it from its
    // own.
    std::atomic<int> _status{200};
};

// A missing file reads as an empty string, so tests that must tell missing from empty check for
// existence as well.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Sorted, because a directory is listed in no particular order. Throws if the folder does not
// exist.
std::vector<std::string> folder_entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A folder of its own under the test's temporary directory.
struct ScratchDir {
    // Deletes the folder and what is in it when the struct goes out of scope.
    QTemporaryDir tmp;
    fs::path path() const { return fs::path(tmp.path().toStdString()); }
    // Just a path: the folder is not created here, so a test can leave it missing or put something
    // else in its place.
    fs::path cache() const { return path() / "Korvana"; }
};

// Recording players first on PATH.
class FakePlayers {
public:
    // PATH is replaced, not extended, so a real player on the machine cannot be found. The scripts
    // do not depend on it, as they name /bin/sh in full. The old value is put back by the
    // destructor.
    FakePlayers() : _old_path(qgetenv("PATH")) {
        _bin = _dir.path() / "bin";
        fs::create_directories(_bin);
        _record = _dir.path() / "record";
        qputenv("PATH", QByteArray::fromStdString(_bin.string()));
    }
    ~FakePlayers() { qputenv("PATH", _old_path); }

    // StartsThenFails writes its line and then exits with 1, so it shows up among the calls.
    // NotExecutable gets mode 0644 and cannot be started, so it leaves no line.
    enum class Kind { Works, StartsThenFails, NotExecutable };
    // The script writes its name and each argument followed by a bar, so a call with one file
    // gives "paplay|/path/notify.wav|". The line end is written by a second printf.
    void add(const std::string& name, Kind kind = Kind::Works) {
        const fs::path script = _bin / name;
        write_file(script, "#!/bin/sh\nprintf '%s|' \"" + name + "\" \"$@\" >> '" + _record.string() +
                               "'\nprintf '\\n' >> '" + _record.string() + "'\n" +
                               (kind == Kind::StartsThenFails ? "exit 1\n" : "exit 0\n"));
        ::chmod(script.c_str(), kind == Kind::NotExecutable ? 0644 : 0755);
    }

    // Lines of the record once `count` have arrived, or what is there after
    // `patience` otherwise.
    std::vector<std::string> calls(std::size_t count, std::chrono::milliseconds patience = 5s) const {
        // To show that nothing more follows, callers ask for one line more than they expect with a
        // short patience: the whole wait then passes and the lines found are returned.
        QElapsedTimer timer;
        timer.start();
        std::vector<std::string> lines;
        while (true) {
            lines.clear();
            // The record is read from the start on each round, and it does not exist until the
            // first player has run.
            std::istringstream in(fs::exists(_record) ? read_file(_record) : std::string());
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            if (lines.size() >= count || timer.elapsed() > patience.count())
                return lines;
            // The players' ends are watched from the event loop.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
    }

private:
    ScratchDir _dir;
    QByteArray _old_path;
    fs::path _bin;
    fs::path _record;
};

} // namespace

// --- download --------------------------------------------------------------

struct CacheCase {
    const char* name;
    std::optional<std::string> existing; // absent: no cache file
    bool downloads;
};

class SoundCache : public ::testing::TestWithParam<CacheCase> {};

TEST_P(SoundCache, DownloadsOnlyWhenTheFileIsMissingOrEmpty) {
    // In the missing case not even the folder exists, so the constructor has to create it. It also
    // starts the download, which is why download_started() can be asked at once.
    const CacheCase& c = GetParam();
    SoundHost host;
    ScratchDir dir;
    if (c.existing) {
        fs::create_directories(dir.cache());
        write_file(dir.cache() / "notify.wav", *c.existing);
    }

    NotificationSound sound(dir.cache(), host.url());
    ASSERT_TRUE(sound.cache_path().has_value());
    EXPECT_EQ(*sound.cache_path(), dir.cache() / "notify.wav");
    EXPECT_EQ(sound.download_started(), c.downloads);
    // True also when no download was started, as in the NonEmpty case.
    ASSERT_TRUE(sound.wait_for_download(10s));

    EXPECT_EQ(host.hits(), c.downloads ? 1 : 0);
    EXPECT_EQ(read_file(dir.cache() / "notify.wav"), c.downloads ? SOUND_BYTES : *c.existing);
    // Nothing but the cache file is left in the folder.
    EXPECT_EQ(folder_entries(dir.cache()), std::vector<std::string>{"notify.wav"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundCache,
    ::testing::Values(CacheCase{"Missing", std::nullopt, true}, CacheCase{"Empty", std::string(), true},
                      // Used as found, even though it is no sound at all.
                      CacheCase{"NonEmpty", std::string("not a wav"), false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SoundDownload, CreatesMissingParentFoldersAndFollowsRedirects) {
    SoundHost host;
    ScratchDir dir;
    const fs::path cache = dir.path() / "deep" / "er" / "Korvana";

    NotificationSound sound(cache, host.url("/moved"));
    ASSERT_TRUE(sound.wait_for_download(10s));

    // The redirect has been followed to the real path, which was asked for once.
    EXPECT_EQ(host.hits(), 1);
    EXPECT_EQ(read_file(cache / "notify.wav"), SOUND_BYTES);
}

// Each failure must end within the wait and leave the cache folder there but empty. play() then
// still starts one player.
TEST(SoundDownload, FailuresLeaveNoFileAndPlayStaysSilent) {
    struct Failure {
        const char* name;
        int status;
        bool server_down;
    };
    for (const Failure& f : {Failure{"404", 404, false}, Failure{"500", 500, false},
                             Failure{"no connection", 200, true}}) {
        SCOPED_TRACE(f.name);
        ScratchDir dir;
        std::string url;
        {
            // Held by pointer so that the third case can close the server before the download
            // begins. The address is copied out first, as the host is gone by then.
            auto host = std::make_unique<SoundHost>();
            host->set_status(f.status);
            url = host->url();
            if (f.server_down)
                host.reset(); // the port is closed again: connection refused
            NotificationSound sound(dir.cache(), url);
            ASSERT_TRUE(sound.wait_for_download(20s));
            if (host) {
                EXPECT_EQ(host->hits(), 1); // tried once, no retries
            }
            EXPECT_FALSE(fs::exists(dir.cache() / "notify.wav"));
            // Looked at before play(), which puts the built-in chime into this same folder. A
            // leftover of a partial download would show here.
            EXPECT_TRUE(folder_entries(dir.cache()).empty());
            // No file: the built-in chime plays instead.
            FakePlayers players;
            players.add("paplay");
            sound.play();
            EXPECT_EQ(players.calls(1).size(), 1u);
        }
    }
}

TEST(SoundDownload, NeverWritesThroughALinkPlantedAtTheCachePath) {
    SoundHost host;
    ScratchDir dir;
    fs::create_directories(dir.cache());
    const fs::path victim = dir.path() / "victim";
    write_file(victim, ""); // empty, so a download is due
    fs::create_symlink(victim, dir.cache() / "notify.wav");

    NotificationSound sound(dir.cache(), host.url());
    ASSERT_TRUE(sound.wait_for_download(10s));

    EXPECT_EQ(host.hits(), 1);
    // The target is still empty and the cache path is now a regular file: the download took the
    // link's place instead of writing to what it points to.
    EXPECT_EQ(read_file(victim), "");
    EXPECT_FALSE(fs::is_symlink(dir.cache() / "notify.wav"));
    EXPECT_EQ(read_file(dir.cache() / "notify.wav"), SOUND_BYTES);
}

TEST(SoundDownload, SkipsACacheFolderThatIsALink) {
    SoundHost host;
    ScratchDir dir;
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, dir.cache());

    NotificationSound sound(dir.cache(), host.url());
    ASSERT_TRUE(sound.wait_for_download(10s));

    // The target of the link stays empty, and the wait above still returns true.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST(SoundDownload, UnusableCacheFolderMeansNoSound) {
    ScratchDir dir;
    write_file(dir.path() / "file", "x");
    // A folder cannot be made below a regular file.
    NotificationSound sound(dir.path() / "file" / "Korvana", "http://127.0.0.1:9/none");
    EXPECT_FALSE(sound.cache_path().has_value());
    EXPECT_FALSE(sound.download_started());
    // With no cache path there is nothing to play, and the call has to return quietly.
    sound.play();
}

TEST(SoundInstance, IsOneObjectCachedUnderTheTemporaryDirectory) {
    // A non-empty cache file keeps the shared instance from going online.
    const fs::path cache = fs::temp_directory_path() / "Korvana";
    // The file must exist before notification_sound() is first called, because that is when the
    // shared instance is built and decides about the download. The temporary path follows TMPDIR,
    // which main() has set.
    fs::create_directories(cache);
    write_file(cache / "notify.wav", "cached");

    NotificationSound& first = notification_sound();
    NotificationSound& second = NotificationSound::instance();
    EXPECT_EQ(&first, &second);
    ASSERT_TRUE(first.cache_path().has_value());
    EXPECT_EQ(*first.cache_path(), cache / "notify.wav");
    EXPECT_FALSE(first.download_started());
    EXPECT_EQ(read_file(cache / "notify.wav"), "cached");
    EXPECT_EQ(NotificationSound::SOUND_URL.rfind("http://", 0), 0u);
    EXPECT_NE(NotificationSound::SOUND_URL.find("/assets/audio/notify.wav"), std::string::npos);
}

// --- playing ---------------------------------------------------------------

namespace {

// Stand-in players: shell scripts on a PATH of their own that append their
// name and arguments to a record file.

} // namespace

struct PlayerCase {
    const char* name;
    std::vector<std::pair<std::string, FakePlayers::Kind>> installed;
    std::vector<std::string> expected; // the players that run, in order
};

class SoundPlayers : public ::testing::TestWithParam<PlayerCase> {};

TEST_P(SoundPlayers, PicksTheFirstPlayerThatStarts) {
    const PlayerCase& c = GetParam();
    ScratchDir dir;
    fs::create_directories(dir.cache());
    write_file(dir.cache() / "notify.wav", SOUND_BYTES);
    // The cached file is not empty, so the address is not contacted.
    NotificationSound sound(dir.cache(), "http://127.0.0.1:9/unused");

    FakePlayers players;
    for (const auto& [name, kind] : c.installed)
        players.add(name, kind);

    sound.play();

    const std::string file = (dir.cache() / "notify.wav").string();
    // Where no player is expected this returns at once with an empty list; the 400 ms wait at the
    // end is what shows that none was started.
    const auto calls = players.calls(c.expected.size());
    ASSERT_EQ(calls.size(), c.expected.size());
    for (std::size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i], c.expected[i] + "|" + file + "|");
    // No further player follows, not even after the last has exited.
    EXPECT_EQ(players.calls(c.expected.size() + 1, 400ms).size(), c.expected.size());
}

using K = FakePlayers::Kind;
// The expected list holds the players that ran, not those that succeeded: a paplay that starts and
// fails is in it, one without the execute bit is not.
INSTANTIATE_TEST_SUITE_P(
    Linux, SoundPlayers,
    ::testing::Values(
        PlayerCase{"BothInstalled", {{"paplay", K::Works}, {"aplay", K::Works}}, {"paplay"}},
        PlayerCase{"OnlyAplay", {{"aplay", K::Works}}, {"aplay"}},
        PlayerCase{"PaplayNotExecutable", {{"paplay", K::NotExecutable}, {"aplay", K::Works}}, {"aplay"}},
        // No sound server: paplay starts, fails at once, and aplay plays.
        PlayerCase{"PaplayFailsAfterStarting", {{"paplay", K::StartsThenFails}, {"aplay", K::Works}},
                   {"paplay", "aplay"}},
        PlayerCase{"PaplayFailsAndNoAplay", {{"paplay", K::StartsThenFails}}, {"paplay"}},
        PlayerCase{"Neither", {}, {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SoundPlay, APlayerThatFailsAfterTheWindowIsNotFollowed) {
    // A player that played for a while and then ended badly (the operator
    // stopped the sound server mid-chime) is not followed by a second chime.
    ScratchDir dir;
    fs::create_directories(dir.cache());
    write_file(dir.cache() / "notify.wav", SOUND_BYTES);
    FakePlayers players;
    players.add("paplay", FakePlayers::Kind::StartsThenFails);
    players.add("aplay");
    // With a window of 0 ms the failure comes too late to count, so aplay is not tried although it
    // is installed. Waiting 600 ms for a second line gives it time to appear.
    sound_player::start_with_fallback("paplay", "aplay", dir.cache() / "notify.wav", 0ms);
    EXPECT_EQ(players.calls(2, 600ms).size(), 1u);
}

TEST(SoundPlay, DoesNothingWithoutAFileAndStartsOnePlayerPerCall) {
    // Without a downloaded file the built-in chime plays (a first run with
    // no route to the sound's address still rings).
    ScratchDir dir;
    fs::create_directories(dir.cache());
    NotificationSound sound(dir.cache(), "http://127.0.0.1:9/unreachable");
    // The download has to be over before the file is written by hand further down, or the two
    // could meet at the same path.
    ASSERT_TRUE(sound.wait_for_download(20s));

    FakePlayers players;
    players.add("paplay");
    sound.play();
    const fs::path builtin = dir.cache() / NotificationSound::BUILTIN_FILE;
    ASSERT_EQ(players.calls(1).size(), 1u);
    EXPECT_EQ(players.calls(1)[0], "paplay|" + builtin.string() + "|");
    // The chime was written into the cache folder by play(), and it has to pass the same kind of
    // test that tells a sound from other content.
    EXPECT_TRUE(NotificationSound::is_wav_file(builtin));

    // The file appears later (as when the download finishes mid-run): from
    // then on it is the one played, one player per call.
    write_file(dir.cache() / "notify.wav", SOUND_BYTES);
    // One at a time: the recording players write their line in two steps.
    sound.play();
    // Waits for the second line before the third call, so the two players cannot mix their writes.
    ASSERT_EQ(players.calls(2).size(), 2u);
    sound.play();
    const auto lines = players.calls(3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "paplay|" + (dir.cache() / "notify.wav").string() + "|");
    EXPECT_EQ(lines[2], lines[1]);
    EXPECT_EQ(sound.last_played(), dir.cache() / "notify.wav");
}

namespace {
// Global because Qt takes a plain function as message handler, which cannot carry a list of its
// own.
std::vector<QString> sound_lines;
void keep_sound_line(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (QByteArray(context.category) == "korvana.utils.sound") sound_lines.push_back(message);
}
} // namespace

TEST(SoundBuiltIn, PlaysWhenTheCachedFileIsMissingOrNoSoundAndSaysOnceWhichIsInUse) {
    struct Case {
        const char* name;
        std::optional<std::string> cached;  // absent: no cache file
        bool builtin;
    };
    const Case cases[] = {
        {"Missing", std::nullopt, true},
        {"HtmlPage", std::string("<html>erro</html>"), true},
        {"TruncatedHeader", std::string("RIFF\x24\0\0", 7), true},
        {"Downloaded", SOUND_BYTES, false},
    };
    // Turns on the info level for this category, so that the line naming the sound in use reaches
    // the handler.
    QLoggingCategory::setFilterRules(QStringLiteral("korvana.utils.sound.info=true"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        fs::create_directories(dir.cache());
        if (c.cached) write_file(dir.cache() / "notify.wav", *c.cached);
        NotificationSound sound(dir.cache(), "http://127.0.0.1:9/unreachable");
        ASSERT_TRUE(sound.wait_for_download(20s));
        FakePlayers players;
        players.add("paplay");
        sound_lines.clear();
        // Installed around the two calls only, and the earlier handler is put back before the
        // checks.
        const QtMessageHandler previous = qInstallMessageHandler(keep_sound_line);
        sound.play();
        players.calls(1);  // one at a time: the recording players write their line in two steps
        sound.play();
        qInstallMessageHandler(previous);
        const fs::path expected =
            c.builtin ? dir.cache() / NotificationSound::BUILTIN_FILE : dir.cache() / "notify.wav";
        const auto lines = players.calls(2);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "paplay|" + expected.string() + "|");
        ASSERT_EQ(sound_lines.size(), 1u);  // once, not once per chime
        // The word must be in the line when the chime is used and must be absent when the
        // downloaded file is.
        EXPECT_EQ(sound_lines[0].contains(QStringLiteral("embutido")), c.builtin) << sound_lines[0].toStdString();
        // The cached file is left as it was found.
        if (c.cached) {
            EXPECT_EQ(read_file(dir.cache() / "notify.wav"), *c.cached);
        }
        if (c.builtin) {
            // The built-in chime is a real sound file: RIFF/WAVE, 16-bit PCM.
            const std::string wav = read_file(expected);
            // Must end the test if it fails, because substr(8, 8) throws on a text shorter than 8
            // bytes.
            ASSERT_GT(wav.size(), 1000u);
            EXPECT_EQ(wav.substr(0, 4), "RIFF");
            EXPECT_EQ(wav.substr(8, 8), std::string("WAVEfmt "));
        }
    }
    QLoggingCategory::setFilterRules(QString());
}

TEST(SoundBuiltIn, ABuiltInFileReplacedByALinkIsWrittenAgainNotFollowed) {
    ScratchDir dir;
    fs::create_directories(dir.cache());
    write_file(dir.path() / "elsewhere.wav", SOUND_BYTES);
    // The link leads to content that starts like a sound, so it has to be turned down for being a
    // link.
    fs::create_symlink(dir.path() / "elsewhere.wav", dir.cache() / NotificationSound::BUILTIN_FILE);
    NotificationSound sound(dir.cache(), "http://127.0.0.1:9/unreachable");
    ASSERT_TRUE(sound.wait_for_download(20s));
    FakePlayers players;
    players.add("paplay");
    sound.play();
    ASSERT_EQ(players.calls(1).size(), 1u);
    EXPECT_FALSE(fs::is_symlink(dir.cache() / NotificationSound::BUILTIN_FILE));
    // The target keeps its bytes: the chime was written to a new file in the link's place.
    EXPECT_EQ(read_file(dir.path() / "elsewhere.wav"), SOUND_BYTES);
}

// --- what another user of the temporary directory may plant ----------------

namespace {

std::vector<QString> warnings;
void keep_warning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Chosen by level and not by category, so a warning from elsewhere during the calls would
    // raise the count too.
    if (type == QtWarningMsg) warnings.push_back(message);
}

// An owner other than the user running the test, who is root in the cases that use this.
constexpr uid_t SOMEONE_ELSE = 65534;

struct PlantCase {
    const char* name;
    bool needs_root; // giving a file away takes root
    // Fills the scratch folder before the NotificationSound is built, so the constructor already
    // meets the result.
    std::function<void(const ScratchDir&)> plant;
    const char* why; // in the log line
};

} // namespace

class SoundPlanted : public ::testing::TestWithParam<PlantCase> {};

// Unlike a missing or broken file, these cases do not fall back to the built-in chime: with paplay
// installed, two calls start no player at all and leave one warning.
TEST_P(SoundPlanted, IsNeverHandedToAPlayer) {
    const PlantCase& c = GetParam();
    if (c.needs_root && ::geteuid() != 0) GTEST_SKIP() << "chown needs root";
    ScratchDir dir;
    // The target of the first case's link. It lies outside the cache folder.
    write_file(dir.path() / "passwd", "root:x:0:0\n");
    c.plant(dir);

    NotificationSound sound(dir.cache(), "http://127.0.0.1:9/unused");
    ASSERT_TRUE(sound.wait_for_download(20s));
    FakePlayers players;
    players.add("paplay");
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keep_warning);
    sound.play();
    sound.play();
    qInstallMessageHandler(previous);

    EXPECT_TRUE(players.calls(1, 400ms).empty());
    ASSERT_EQ(warnings.size(), 1u); // once per run, not once per order
    EXPECT_TRUE(warnings[0].startsWith("Som desativado nesta execução: ")) << warnings[0].toStdString();
    // The reason tells the cases apart, so a file turned down for the wrong reason fails here.
    EXPECT_TRUE(warnings[0].contains(c.why)) << warnings[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundPlanted,
    ::testing::Values(
        PlantCase{"LinkToAnotherFile", false,
                  [](const ScratchDir& d) {
                      fs::create_directories(d.cache());
                      // The target is not empty, so no download is due that could replace the
                      // link.
                      fs::create_symlink(d.path() / "passwd", d.cache() / "notify.wav");
                  },
                  "não é um arquivo comum"},
        PlantCase{"FolderIsALink", false,
                  [](const ScratchDir& d) {
                      fs::create_directories(d.path() / "elsewhere");
                      // A good sound inside, so the link in place of the folder is all there is to
                      // object to.
                      write_file(d.path() / "elsewhere" / "notify.wav", SOUND_BYTES);
                      fs::create_directory_symlink(d.path() / "elsewhere", d.cache());
                  },
                  "não é um diretório do usuário"},
        PlantCase{"FileOfAnotherUser", true,
                  [](const ScratchDir& d) {
                      fs::create_directories(d.cache());
                      write_file(d.cache() / "notify.wav", SOUND_BYTES);
                      // The folder still belongs to the user; the file alone changes hands.
                      ASSERT_EQ(::chown((d.cache() / "notify.wav").c_str(), SOMEONE_ELSE, SOMEONE_ELSE), 0);
                  },
                  "pertence a outro usuário"},
        PlantCase{"FolderOfAnotherUser", true,
                  [](const ScratchDir& d) {
                      fs::create_directories(d.cache());
                      write_file(d.cache() / "notify.wav", SOUND_BYTES);
                      // The reverse of the case before: the file is still the user's own, and its
                      // folder is not.
                      ASSERT_EQ(::chown(d.cache().c_str(), SOMEONE_ELSE, SOMEONE_ELSE), 0);
                  },
                  "não é um diretório do usuário"}),
    [](const auto& p) { return std::string(p.param.name); });

int main(int argc, char** argv) {
    // Loopback requests must not be sent to a proxy from the environment.
    qputenv("no_proxy", "127.0.0.1");
    qputenv("NO_PROXY", "127.0.0.1");
    // Everything, the shared instance's cache folder included, stays inside a
    // folder of this run.
    QTemporaryDir root;
    // Set before any test runs, since the shared instance takes its folder from here when it is
    // first used. The folder itself was created under the old setting and is deleted when main()
    // returns.
    qputenv("TMPDIR", root.path().toLocal8Bit());
    // The players are watched from Qt's event loop, which needs an application object.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
