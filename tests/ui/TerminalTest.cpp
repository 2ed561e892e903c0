// The terminal view as a person meets it: the H.264 dialog shown in a terminal (a tmux session of
// the test's own), a value typed after two Tabs, and Enter.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string Shell(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// Polls until the condition holds; false after a generous deadline (a wait, not a measurement).
bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

std::string LineWith(const std::string& screen, const std::string& text) {
    std::istringstream lines(screen);
    for (std::string line; std::getline(lines, line);)
        if (line.find(text) != std::string::npos) return line;
    return std::string();
}

class TerminalView : public testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        char pattern[] = "/tmp/kvtui-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_tmux = "tmux -f /dev/null -S " + m_dir + "/socket ";
    }
    void TearDown() override {
        if (m_dir.empty()) return;
        Shell(m_tmux + "kill-server 2>/dev/null");
        std::filesystem::remove_all(m_dir);
    }
    std::string Screen(bool attributes = false) {
        return Shell(m_tmux + "capture-pane -p " + (attributes ? "-e " : "") + "-t kv 2>/dev/null");
    }
    void Keys(const std::string& keys) { Shell(m_tmux + "send-keys -t kv " + keys); }

    std::string m_dir, m_tmux;
};

TEST_F(TerminalView, APersonTypesAnIdrIntervalAndPressesEnter) {
    const std::string host = std::filesystem::canonical("/proc/self/exe").parent_path() / "TerminalDialogHost";
    const std::string result = m_dir + "/result.txt";
    Shell(m_tmux + "new-session -d -s kv -x 100 -y 40 '" + host + " " + result + "'");
    ASSERT_TRUE(WaitFor([&] { return Screen().find("Advance H264 Encoder Settings") != std::string::npos; }))
        << Screen();
    const std::string opened = Screen();
    EXPECT_NE(LineWith(opened, "IDR Frame Interval").find("31"), std::string::npos) << opened;
    EXPECT_NE(LineWith(opened, "Profile").find("Main"), std::string::npos) << opened;
    EXPECT_NE(opened.find("[ OK ]"), std::string::npos) << opened;

    // The focus starts on the profile list; two Tabs reach the interval, whose text the typing replaces.
    Keys("Tab Tab 4 6");
    ASSERT_TRUE(WaitFor([&] { return LineWith(Screen(), "IDR Frame Interval").find("46") != std::string::npos; }))
        << Screen();
    // The focused field is drawn in reverse video.
    EXPECT_NE(LineWith(Screen(true), "IDR Frame Interval").find("7m"), std::string::npos) << Screen(true);

    Keys("Enter");
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(result); })) << Screen();
    std::ifstream in(result);
    const std::string fields((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(fields, "idr_interval=46\nsuccessive_bframes=2\nprofile=77\ntarget_bit_rate=4000\n");
}

}  // namespace
