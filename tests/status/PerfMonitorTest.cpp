// The performance monitor: its tables per sender and instance, its log lines and screen, and
// the kvperfmon program itself against a reporter of this process, as a person would run it
// (started, killed, started again).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "KVCodecTypes.h"
#include "MonitorWindow.h"
#include "PerfMonitor.h"
#include "ui/FilterStatus.h"

// Made-up connections and process ids feed finished blocks straight into a CPerfMonitor first, so
// tables, log lines and the drawn screen are checked without a running program. The last test then
// starts the real program on a pipe and lets CFilterStatus reporters in this process send to it.
// Both halves check the same wording: Receive returns the log lines, and the program prints them.
// In the program test the ready line has to be read before a reporter looks for the window, and a
// line read also serves as the wait for the message behind it. The spawned program gets environ,
// which carries the window folder set by the fixture.
extern char** environ;

namespace {

// Copies all 1024 bytes, not just the used part: a message of another length, such as the 1000
// bytes tried below, is refused.
std::vector<BYTE> Bytes(const CStatusBlock& block) {
    return std::vector<BYTE>(block.Data(), block.Data() + STATUS_BLOCK_SIZE);
}

std::vector<BYTE> Announce(DWORD instance) { return statustest::AnnounceBlock(instance); }

// Carries no title or columns, so it works as an update to a table that an Announce with the same
// instance set up earlier.
std::vector<BYTE> OneCell(DWORD instance, WORD row, WORD column, const wchar_t* text) {
    CStatusBlock block(instance);
    EXPECT_TRUE(block.Cell(row, column, text));
    return Bytes(block);
}

std::vector<BYTE> Removal(DWORD instance) {
    CStatusBlock block(instance);
    EXPECT_TRUE(block.Remove());
    return Bytes(block);
}

// The default 0x4A is the mark the monitor takes for a status block. Passing 7 instead gets the
// same bytes refused, whatever their shape.
std::vector<std::string> Feed(CPerfMonitor& monitor, const KvSender& from, const std::vector<BYTE>& bytes,
                              LPARAM dwData = 0x4A) {
    return monitor.Receive(from, WM_COPYDATA, dwData, bytes.data(), static_cast<DWORD>(bytes.size()));
}

// The connection comes first, then the process id. Tables are keyed by connection and instance;
// the process id is carried along for the log and the screen.
const KvSender kFirst{1, 100}, kSecond{2, 200};

TEST(PerfMonitorTables, OneTablePerSenderAndInstance) {
    CPerfMonitor monitor;
    // Both senders use instance 1 and the first adds instance 2, so the keys are {1,1}, {2,1} and
    // {1,2}. A monitor keyed by instance alone would end up with two tables, not three.
    for (const KvSender& from : {kFirst, kSecond}) Feed(monitor, from, Announce(1));
    Feed(monitor, kFirst, Announce(2));
    Feed(monitor, kFirst, OneCell(1, 0, 0, L"first, one"));
    Feed(monitor, kFirst, OneCell(2, 0, 0, L"first, two"));
    Feed(monitor, kSecond, OneCell(1, 0, 0, L"second, one"));
    ASSERT_EQ(monitor.Tables().size(), 3u);

    // A remove takes its own instance's table only; a sender that goes takes its tables with it.
    Feed(monitor, kFirst, Removal(1));
    ASSERT_EQ(monitor.Tables().size(), 2u);
    EXPECT_EQ(monitor.Tables().at({1, 2}).cells.at({0, 0}), L"first, two");
    EXPECT_EQ(monitor.Tables().at({2, 1}).cells.at({0, 0}), L"second, one");
    EXPECT_EQ(monitor.Tables().at({2, 1}).processId, 200);
    // One line covers the whole connection and names no instance. Only {1,2} is left afterwards.
    EXPECT_EQ(monitor.SenderGone(kSecond), std::vector<std::string>{"pid=200 conn=2 gone"});
    ASSERT_EQ(monitor.Tables().size(), 1u);
    EXPECT_TRUE(monitor.Tables().count({1, 2}));
    const PerfTable& table = monitor.Tables().at({1, 2});
    EXPECT_TRUE(table.complete);
    EXPECT_EQ(table.columns.at(1).width, 200);
    EXPECT_EQ(table.columns.at(1).text, L"Value");
}

TEST(PerfMonitorTables, LogsEachRecordOnALine) {
    CPerfMonitor monitor;
    EXPECT_EQ(Feed(monitor, kFirst, Announce(7)),
              (std::vector<std::string>{"pid=100 conn=1 instance=7 title \"Korvane Video Encoder\"",
                                        "pid=100 conn=1 instance=7 column 0 width=100 \"Name\"",
                                        "pid=100 conn=1 instance=7 column 1 width=200 \"Value\"",
                                        "pid=100 conn=1 instance=7 end"}));
    CStatusBlock block(7);
    // Text is quoted in the log, so a quote and a backslash each gain a backslash, the escape
    // character becomes \x1B, and the accented letter passes through as UTF-8. A cell with a null
    // text is logged as a bare dash, which keeps it apart from an empty text in quotes.
    ASSERT_TRUE(block.Cell(3, 1, L"say \"hi\"\\\x1b[2J\u00e9") && block.Cell(4, 0, nullptr) && block.Remove());
    EXPECT_EQ(Feed(monitor, kFirst, Bytes(block)),
              (std::vector<std::string>{"pid=100 conn=1 instance=7 cell 3 1 \"say \\\"hi\\\"\\\\\\x1B[2J\xc3\xa9\"",
                                        "pid=100 conn=1 instance=7 cell 4 0 -", "pid=100 conn=1 instance=7 remove"}));
}

// Whatever a sender sends that is not a block in shape is refused, said on a line, and changes
// nothing.
TEST(PerfMonitorTables, RefusesWhatIsNotABlockInShape) {
    CPerfMonitor monitor;
    Feed(monitor, kFirst, Announce(1));
    std::vector<BYTE> damaged = OneCell(1, 0, 0, L"kept out");
    // The first record's size sits at offset 4, low byte first: 0x00 then 0x05 reads as 0x0500,
    // which is 1280. The rest of the block stays valid, so the size alone causes the refusal.
    damaged[4] = 0x00;  // a record size of 1280: past the block
    damaged[5] = 0x05;
    struct Case {
        std::vector<std::string> lines;
        const char* reason;
    } cases[] = {
        {Feed(monitor, kFirst, damaged), "record at offset 4: size 1280 runs past the block"},
        {Feed(monitor, kFirst, std::vector<BYTE>(1000, 0)), "a block of 1000 bytes, not 1024"},
        {Feed(monitor, kFirst, OneCell(1, 0, 0, L"kept out"), 7), "a block marked 7, not a status block"},
        {monitor.Receive(kFirst, WM_USER, 0, nullptr, 0), "message 1024, not WM_COPYDATA"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.lines.size(), 1u);
        EXPECT_EQ(c.lines[0], std::string("pid=100 conn=1 reject: ") + c.reason);
    }
    EXPECT_EQ(monitor.Rejected(), 4u);
    // The braced list above runs its calls from first to last, so the WM_USER message is the
    // latest refusal. Reordering the cases changes this expectation.
    EXPECT_EQ(monitor.LastRejection(), "pid=100 conn=1 reject: message 1024, not WM_COPYDATA");
    // The table announced at the start is still there, and neither "kept out" cell reached it.
    EXPECT_TRUE(monitor.Tables().at({1, 1}).cells.empty());

    // A sender cannot grow the monitor without end.
    for (DWORD instance = 2; instance <= CPerfMonitor::kMaxTables; ++instance) Feed(monitor, kFirst, Announce(instance));
    // Instance 1 is already held, so the loop over 2 to 256 fills the monitor to exactly 256
    // tables. This next new instance is refused, and the count stays where it was.
    const std::vector<std::string> refused = Feed(monitor, kFirst, Announce(9999));
    EXPECT_EQ(refused.at(0), "pid=100 conn=1 reject: more than 256 tables");
    EXPECT_EQ(monitor.Tables().size(), CPerfMonitor::kMaxTables);
}

TEST(PerfMonitorScreen, OneTablePerFilterWithAlignedValues) {
    CPerfMonitor monitor;
    Feed(monitor, KvSender{1, 42}, Announce(7));
    CStatusBlock rows(7);
    // Rows 2 to 8 are left unset on purpose: row 9 is drawn right below row 1, without blank lines
    // between. Column widths 100 and 200 come out as 12 and 25 characters, so values start at
    // character 17, after 3 of indent, 12 of name and 2 of gap.
    ASSERT_TRUE(rows.Cell(0, 0, L"Connection:") && rows.Cell(1, 0, L"  Up Filter") && rows.Cell(1, 1, L"src\x1b[2J") &&
                rows.Cell(9, 1, L"\u00e9t\u00e9"));
    Feed(monitor, KvSender{1, 42}, Bytes(rows));
    EXPECT_EQ(monitor.Render(100), (std::vector<std::string>{
                                       "",
                                       "Korvane Video Encoder  [pid 42, instance 7]",
                                       "   Name          Value",
                                       "   ------------  -------------------------",
                                       "   Connection:",
                                       "     Up Filter   src?[2J",  // no control character reaches the terminal
                                       "                 \xc3\xa9t\xc3\xa9",
                                   }));
    // UTF-8 continuation bytes have the form 10xxxxxx and are left out of the count, so an
    // accented letter of two bytes counts as one character against the limit of 20.
    for (const std::string& line : monitor.Render(20))  // characters, not bytes
        EXPECT_LE(std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; }), 20) << line;
}

// kvperfmon as a person runs it, its lines read as a script would.
class Program {
public:
    Program() {
        int out[2];
        // Close-on-exec keeps both pipe ends out of the child. The copy that dup2 puts on its
        // standard output does not inherit the flag, so that one survives.
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        char* argv[] = {const_cast<char*>(KV_PERFMON), const_cast<char*>("--log"), nullptr};
        EXPECT_EQ(posix_spawn(&m_pid, KV_PERFMON, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must give up its write end, or the pipe would stay open after the child dies
        // and Line would wait out its time limit instead of seeing the end.
        close(out[1]);
        m_out = out[0];
    }
    ~Program() {
        // A pid of -1 means the program was already ended or did not start. Without this check,
        // kill would get -1, which signals every process this user may signal.
        if (m_pid > 0) End(SIGKILL);
        close(m_out);
    }
    // The next line it prints ("" when it ends; a guard against a hang, not a measure of time).
    std::string Line() {
        // One read may bring several lines or part of one, so whatever follows the first newline
        // stays in m_buffer for the next call. Text without a newline when the program ends is not
        // returned.
        for (;;) {
            const size_t eol = m_buffer.find('\n');
            if (eol != std::string::npos) {
                std::string line = m_buffer.substr(0, eol);
                m_buffer.erase(0, eol + 1);
                return line;
            }
            pollfd wait{m_out, POLLIN, 0};
            char chunk[4096];
            // A closed pipe also wakes poll, and the read then returns 0. A timeout or an error
            // gives "" as well, so the caller's comparison fails rather than the test hanging.
            if (poll(&wait, 1, 30000) != 1) return "";
            const ssize_t n = read(m_out, chunk, sizeof chunk);
            if (n <= 0) return "";
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }
    // Waits until the process is gone, so its effects can be checked right afterwards. The result
    // is the raw wait status, to be taken apart with WIFSIGNALED or WIFEXITED.
    int End(int signal) {
        kill(m_pid, signal);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};

class PerfMonitorProgram : public ::testing::Test {
protected:
    // Set up before the test body runs, so the programs started there inherit the folder. The
    // body's own objects are destroyed before it.
    statustest::OwnWindowFolder folder;
    std::string Ready() const { return "window \"Korvane Performance\" open in " + folder.dir.file("windows") + "/"; }
    std::string Prefix(DWORD instance) const {
        return "pid=" + std::to_string(getpid()) + " conn=1 instance=" + std::to_string(instance);
    }
};

TEST_F(PerfMonitorProgram, LogsAFilterAndComesBackAfterBeingKilled) {
    auto program = std::make_unique<Program>();
    ASSERT_EQ(program->Line(), Ready());
    auto early = std::make_unique<CFilterStatus>();
    early->FindStatusWindow();
    EXPECT_EQ(program->Line(), Prefix(early->Instance()) + " title \"Korvane Video Encoder\"");
    EXPECT_EQ(program->Line(), Prefix(early->Instance()) + " column 0 width=100 \"Name\"");
    EXPECT_EQ(program->Line(), Prefix(early->Instance()) + " column 1 width=200 \"Value\"");
    EXPECT_EQ(program->Line(), Prefix(early->Instance()) + " end");
    std::vector<BYTE> shortBlock(1000, 0);
    // TRUE says the message was delivered and answered, not that it was accepted: the monitor logs
    // a refusal for these same 1000 bytes.
    EXPECT_EQ(SendStatusData(FindPerformanceWindow(), shortBlock.data(), 1000), TRUE);
    EXPECT_EQ(program->Line(), "pid=" + std::to_string(getpid()) + " conn=1 reject: a block of 1000 bytes, not 1024");

    // Killed: its window goes with its process; the reporter lets it go, and no SIGPIPE ends us.
    EXPECT_TRUE(WIFSIGNALED(program->End(SIGKILL)));
    // This report is the first use of the window since the kill, and after it the reporter holds
    // no window.
    early->ReportOutputConnection(nullptr);
    EXPECT_EQ(early->MonitorWindow(), nullptr);

    program = std::make_unique<Program>();
    ASSERT_EQ(program->Line(), Ready());
    // Had this been sent, its lines would come before the title expected next. The same holds for
    // early.reset() below, whose removal would show up ahead of the later reporter's cells.
    early->ReportEncoding(ENCODE_H264, 0, 0, FALSE);  // silent: its monitor has gone
    CFilterStatus later;
    later.FindStatusWindow();
    EXPECT_EQ(program->Line(), Prefix(later.Instance()) + " title \"Korvane Video Encoder\"");
    // Skips the two columns and the end record of the later reporter's announcement.
    for (int i = 0; i < 3; ++i) program->Line();
    early.reset();
    later.ReportEncoding(0x25, 0, 0, FALSE);
    EXPECT_EQ(program->Line(), Prefix(later.Instance()) + " cell 0 0 \"Encoding:\"");
    EXPECT_EQ(program->Line(), Prefix(later.Instance()) + " cell 1 0 \"  Codec\"");
    EXPECT_EQ(program->Line(), Prefix(later.Instance()) + " cell 1 1 \"Intel Codec\"");

    // Ended as a person ends it: the window's file goes with it.
    const int status = program->End(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct stat st{};
    // The space in the window's name is written as %20 in its file name. lstat failing shows that
    // the entry itself is gone.
    EXPECT_NE(lstat(folder.dir.file("windows/Korvane%20Performance").c_str(), &st), 0);
}

}  // namespace
