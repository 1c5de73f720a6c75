/*
 * Tests AudioPlayer through a VlcApi table built from FakeVlc's functions, each of which appends a
 * line to a shared call log. Tests compare that exact call sequence and the event messages passed
 * to the recorder callback. The player takes a loader callback, so a test can supply this table,
 * an empty pointer, or a counting loader. The VlcFolders tests check the VLC folder search order
 * and when a plugin path is derived.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/audio_player.h"

namespace veltrano::cli {
namespace {

// A stand-in for libVLC that records what the player asks of it.
struct FakeVlc {
    // This log is shared by every test; SetUp() clears it so each test sees only its own calls.
    static inline std::vector<std::string> calls;
    static inline bool fail_instance = false;
    // Only the addresses of these tokens matter: they give the player non-null handles, which the
    // recording functions ignore.
    static inline int instance_token = 0;
    static inline int player_token = 0;
    static inline int media_token = 0;

    static libvlc_instance_t* new_instance(int argc, const char* const* argv) {
        std::string call = "new";
        for (int i = 0; i < argc; ++i) call += std::string(" ") + argv[i];
        calls.push_back(call);
        // Setting fail_instance makes instance creation return null; otherwise the handle is the
        // token's address.
        return fail_instance ? nullptr : reinterpret_cast<libvlc_instance_t*>(&instance_token);
    }
    static void release(libvlc_instance_t*) { calls.emplace_back("release"); }
    static const char* errmsg() { return "no audio output"; }
    static libvlc_media_t* media_new_location(libvlc_instance_t*, const char* url) {
        calls.push_back(std::string("media ") + url);
        return reinterpret_cast<libvlc_media_t*>(&media_token);
    }
    static void media_release(libvlc_media_t*) { calls.emplace_back("media_release"); }
    static libvlc_media_player_t* player_new(libvlc_instance_t*) {
        calls.emplace_back("player_new");
        return reinterpret_cast<libvlc_media_player_t*>(&player_token);
    }
    static void player_release(libvlc_media_player_t*) { calls.emplace_back("player_release"); }
    static void set_media(libvlc_media_player_t*, libvlc_media_t*) { calls.emplace_back("set_media"); }
    static int play(libvlc_media_player_t*) {
        calls.emplace_back("play");
        return 0;
    }
    static void stop(libvlc_media_player_t*) { calls.emplace_back("stop"); }
    static int set_volume(libvlc_media_player_t*, int volume) {
        calls.push_back("volume " + std::to_string(volume));
        return 0;
    }

    // Passed as the loader itself, so each load attempt builds a new table pointing at the
    // recording functions.
    static std::shared_ptr<const VlcApi> api() {
        auto vlc = std::make_shared<VlcApi>();
        vlc->new_instance = new_instance;
        vlc->release = release;
        vlc->errmsg = errmsg;
        vlc->media_new_location = media_new_location;
        vlc->media_release = media_release;
        vlc->media_player_new = player_new;
        vlc->media_player_release = player_release;
        vlc->media_player_set_media = set_media;
        vlc->media_player_play = play;
        vlc->media_player_stop = stop;
        vlc->audio_set_volume = set_volume;
        return vlc;
    }
};

class AudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeVlc::calls.clear();
        // The static fail_instance outlives each test, so one test setting it must not leak into
        // the next.
        FakeVlc::fail_instance = false;
    }
    AudioPlayer::EventCallback recorder() {
        return [this](const std::string& message) { events.push_back(message); };
    }
    std::vector<std::string> events;
};

TEST_F(AudioPlayerTest, VolumeIsClampedAndAppliedWhenPlaybackStarts) {
    AudioPlayer player(recorder(), FakeVlc::api);
    player.set_volume(-5);
    EXPECT_EQ(player.volume(), 0);
    player.set_volume(250);
    EXPECT_EQ(player.volume(), 100);
    player.set_volume(40);
    EXPECT_TRUE(FakeVlc::calls.empty()) << "nothing is loaded before the first play";

    // The expected log shows that the first play creates the instance and player, stops before
    // loading, releases the media once set, and applies the stored volume of 40 just before play.
    player.play("http://127.0.0.1:1/a.mp3", "Alpha");
    EXPECT_EQ(FakeVlc::calls,
              (std::vector<std::string>{"new --quiet --no-video", "player_new", "stop",
                                        "media http://127.0.0.1:1/a.mp3", "set_media", "media_release",
                                        "volume 40", "play"}));
    FakeVlc::calls.clear();
    player.set_volume(70);  // a player exists now: applied at once
    EXPECT_EQ(FakeVlc::calls, (std::vector<std::string>{"volume 70"}));
}

TEST_F(AudioPlayerTest, SecondPlayStopsTheFirstAndReusesThePlayer) {
    AudioPlayer player(recorder(), FakeVlc::api);
    player.play("http://127.0.0.1:1/a.mp3", "Alpha");
    FakeVlc::calls.clear();
    player.play("http://127.0.0.1:1/b.mp3");
    ASSERT_FALSE(FakeVlc::calls.empty());
    EXPECT_EQ(FakeVlc::calls.front(), "stop");
    EXPECT_EQ(std::count(FakeVlc::calls.begin(), FakeVlc::calls.end(), "player_new"), 0);
    // The second play has no title, so its event carries the player's fallback name.
    EXPECT_EQ(events, (std::vector<std::string>{"Predvajam: Alpha", "Predvajam: Neznana pesem"}));
}

TEST_F(AudioPlayerTest, StopIsSilentBeforeAnyPlayAndReportsAfterwards) {
    AudioPlayer player(recorder(), FakeVlc::api);
    player.stop();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(FakeVlc::calls.empty());
    player.play("http://127.0.0.1:1/a.mp3", "Alpha");
    player.stop();
    EXPECT_EQ(events.back(), "Predvajanje ustavljeno.");
}

TEST_F(AudioPlayerTest, MissingLibraryIsReportedOnEveryPlayAndLoadingIsRetried) {
    int attempts = 0;
    // An empty pointer acts as a missing library. Counting calls shows that each play retries
    // loading, while stop() and set_volume() never try.
    AudioPlayer player(recorder(), [&attempts] {
        ++attempts;
        return std::shared_ptr<const VlcApi>();
    });
    player.play("http://127.0.0.1:1/a.mp3", "Alpha");
    player.play("http://127.0.0.1:1/a.mp3", "Alpha");
    player.stop();
    player.set_volume(10);
    // Two attempts for two plays; stop() and set_volume() neither load nor add an event.
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(events, (std::vector<std::string>{"VLC ni nameščen ali se ne more zagnati.",
                                                "VLC ni nameščen ali se ne more zagnati."}));
    EXPECT_FALSE(player.has_player());
}

TEST_F(AudioPlayerTest, FailingInstanceReportsTheVlcErrorThenTheMissingMessage) {
    FakeVlc::fail_instance = true;
    AudioPlayer player(recorder(), FakeVlc::api);
    player.play("http://127.0.0.1:1/a.mp3", "Alpha");
    // A null instance first reports the library's errmsg() text with a prefix, then the general
    // missing-library message.
    EXPECT_EQ(events, (std::vector<std::string>{"VLC Error: no audio output",
                                                "VLC ni nameščen ali se ne more zagnati."}));
    FakeVlc::fail_instance = false;
    events.clear();
    // Once the switch is cleared, the next play succeeds, so a failed instance attempt does not
    // block later ones.
    player.play("http://127.0.0.1:1/a.mp3", "Alpha");
    EXPECT_EQ(events, (std::vector<std::string>{"Predvajam: Alpha"}));
}

TEST_F(AudioPlayerTest, DestructionStopsAndReleasesWhatWasCreated) {
    {
        AudioPlayer player(recorder(), FakeVlc::api);
        player.play("http://127.0.0.1:1/a.mp3", "Alpha");
        FakeVlc::calls.clear();
    }
    // The player stops playback, releases the player, and then releases the instance. There is no
    // media_release here because play() already released the media after setting it.
    EXPECT_EQ(FakeVlc::calls, (std::vector<std::string>{"stop", "player_release", "release"}));
}

TEST(VlcFolders, VlcDirComesFirstAndOnlyTheFirstMatchCounts) {
    // The given folder comes first, then the two standard install folders; an empty argument adds
    // no folder of its own.
    const auto candidates = vlc_folder_candidates("D:\\Tools\\VLC");
    EXPECT_EQ(candidates, (std::vector<std::string>{"D:\\Tools\\VLC", "C:\\Program Files\\VideoLAN\\VLC",
                                                    "C:\\Program Files (x86)\\VideoLAN\\VLC"}));
    EXPECT_EQ(vlc_folder_candidates("").size(), 2U);
    std::vector<std::string> asked;
    // The probe rejects the first candidate and accepts the second, so the search stops after
    // asking two of the three.
    const auto found = first_vlc_folder(candidates, [&asked](const std::string& folder) {
        asked.push_back(folder);
        return folder != "D:\\Tools\\VLC";
    });
    EXPECT_EQ(found, "C:\\Program Files\\VideoLAN\\VLC");
    EXPECT_EQ(asked.size(), 2U);
}

TEST(VlcFolders, PluginPathIsKeptWhenAlreadySet) {
    // Any value already set, even an empty one, suppresses the derived path. Only a null value
    // yields the folder's plugins subfolder.
    EXPECT_FALSE(plugin_path_for("/opt/vlc", "/custom/plugins").has_value());
    EXPECT_FALSE(plugin_path_for("/opt/vlc", "").has_value()) << "set, even if empty";
    EXPECT_EQ(plugin_path_for("/opt/vlc", nullptr), ("/opt/vlc" / std::filesystem::path("plugins")).string());
}

}  // namespace
}  // namespace veltrano::cli
