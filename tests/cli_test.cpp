/*
 * Tests the command-line tool at two levels: its parts alone (argument and config-line parsing,
 * terminal escaping, record formats, file names, shell words, descriptors, progress line, batch
 * runner, download client), then the built program as a child process. The CommandLine fixture
 * forks the binary with a filtered environment and with standard streams on files in a fresh
 * temporary folder, a pipe or a pseudo-terminal, optionally inside a private tmpfs. Local test
 * servers record every request, so tests check what was asked as well as what was printed. A run
 * is Start, then any Feed, Output or Running, then Finish; TearDown ends a child left running.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/arguments.h"
#include "cli/batch.h"
#include "cli/config_file.h"
#include "cli/format.h"
#include "cli/progress_line.h"
#include "cli/shell_word.h"
#include "platform/file_descriptor.h"
#include "platform/utf8.h"
#include "save/file_name.h"
#include "save/output_target.h"
#include "tests/support/certificate_file.h"
#include "tests/support/connect_proxy.h"
#include "tests/support/hostile_service.h"
#include "tests/support/sample_service.h"
#include "tests/support/test_server.h"
#include "tests/support/time_bound.h"
#include "tests/support/unanswered_listener.h"

// Start copies the child's environment from this list, leaving out the proxy and configuration
// variables that would change what a run does.
extern char** environ;

namespace tarvo::cli {
namespace {

using namespace std::chrono_literals;
using save::NumberedName;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// The parts, one at a time.

// A parse result in a few words, so that a table row can say what it expects.
std::string Summary(const ParsedArguments& parsed) {
    // Help, version and usage errors end the summary at once. For parsed Arguments, each option is
    // added only when set, in this fixed order whatever the command line's order, so a row given
    // "--host=h:1 --jobs=8" expects "jobs=8 host=h:1".
    if (std::holds_alternative<ShowHelp>(parsed)) return "help";
    if (std::holds_alternative<ShowVersion>(parsed)) return "version";
    if (const auto* error = std::get_if<UsageError>(&parsed)) return "usage: " + error->reason;
    const Arguments& a = std::get<Arguments>(parsed);
    std::string s = a.command == Command::kResolve ? "resolve"
                    : a.command == Command::kServe ? "serve"
                                                   : "download";
    if (a.json) s += " json";
    if (a.simulate) s += " simulate";
    for (const std::string& line : a.prints) s += " print=" + line;
    // The downloader shows as its enum's number; the print-family row, which names aria2c, expects
    // 2.
    if (a.printCommand) s += " command=" + std::to_string(static_cast<int>(*a.printCommand));
    if (a.newline) s += " newline";
    if (a.paths) s += " P=" + *a.paths;
    if (a.restrictFilenames) s += " restrict";
    for (const std::string& file : a.batchFiles) s += " a=" + file;
    // 4 is the value left out: the rows that give no --jobs show no "jobs=".
    if (a.jobs != 4) s += " jobs=" + std::to_string(a.jobs);
    if (a.verbosity == Verbosity::kQuiet) s += " quiet";
    if (a.verbosity == Verbosity::kVerbose) s += " verbose";
    if (a.output) s += " o=" + *a.output;
    if (a.noClobber) s += " no-clobber";
    if (a.host) s += " host=" + *a.host;
    if (a.apiHost) s += " api=" + *a.apiHost;
    if (a.proxy) s += " proxy=" + *a.proxy;
    if (a.caFile) s += " ca=" + *a.caFile;
    if (a.insecure) s += " insecure";
    if (a.connectTimeout) s += " connect=" + std::to_string(a.connectTimeout->count()) + "ms";
    if (a.maxTime) s += " max=" + std::to_string(a.maxTime->count()) + "ms";
    if (a.listen) s += " listen=" + *a.listen;
    if (a.token) s += " token=" + *a.token;
    if (a.cors) s += " cors=" + *a.cors;
    if (a.rateLimit) s += " rate=" + std::to_string(*a.rateLimit);
    s += " [";
    // Inputs are joined by "|" inside brackets: {"x", "y"} gives "[x|y]", no input gives "[]".
    for (size_t i = 0; i < a.inputs.size(); ++i) s += (i ? "|" : "") + a.inputs[i];
    return s + "]";
}

TEST(ParseArguments, Table) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::string summary;
    };
    // The rows pin options after inputs, "-" as an input, "--" ending options, a value that may
    // begin with "-", usage errors of the other command, and a bad word's control byte shown as
    // "?" in its message.
    const std::vector<Case> cases = {
        {"plain", {"resolve", "x"}, "resolve [x]"},
        {"options anywhere", {"resolve", "x", "--json", "y"}, "resolve json [x|y]"},
        {"value as next word", {"resolve", "--host", "h:1", "x"}, "resolve host=h:1 [x]"},
        {"value after =",
         {"resolve", "--host=h:1", "--jobs=8", "x"},
         "resolve jobs=8 host=h:1 [x]"},
        {"every valued option with =",
         {"download", "--output=d", "--api-host=a", "--proxy=http://p:1", "--cacert=c.pem",
          "--connect-timeout=2.5", "--max-time=30", "x"},
         "download o=d api=a proxy=http://p:1 ca=c.pem connect=2500ms max=30000ms [x]"},
        {"short with attached value", {"download", "-od", "x"}, "download o=d [x]"},
        {"short flags", {"download", "-k", "-q", "x"}, "download quiet insecure [x]"},
        {"verbose", {"resolve", "-v", "x"}, "resolve verbose [x]"},
        {"no clobber", {"download", "--no-clobber", "x"}, "download no-clobber [x]"},
        {"dash is an input", {"resolve", "-", "x"}, "resolve [-|x]"},
        {"double dash ends options", {"resolve", "--", "-x", "--json"}, "resolve [-x|--json]"},
        {"several downloads", {"download", "a", "b"}, "download [a|b]"},
        {"value may start with dash", {"download", "-o", "-", "x"}, "download o=- [x]"},
        {"batch files alone are inputs",
         {"resolve", "-a", "l.txt", "--batch-file=-"},
         "resolve a=l.txt a=- []"},
        {"json's three spellings, on download too",
         {"download", "-j", "--dump-json", "--json", "x"},
         "download json [x]"},
        {"print family",
         {"resolve", "-s", "--print", "%(id)s", "--print=%(url)s", "--print-command", "aria2c",
          "x"},
         "resolve simulate print=%(id)s print=%(url)s command=2 [x]"},
        {"name options",
         {"download", "-o", "%(title)s", "-Pdir", "--restrict-filenames", "--newline", "x"},
         "download newline P=dir restrict o=%(title)s [x]"},
        {"another downloader",
         {"resolve", "--print-command", "httpie", "x"},
         "usage: --print-command needs curl, wget or aria2c"},
        {"paths belong to download", {"resolve", "-P", "d", "x"}, "usage: -P belongs to download"},
        {"serve alone", {"serve"}, "serve []"},
        {"serve options",
         {"serve", "--listen", "[::1]:0", "--token=auto", "--cors", "https://a.example",
          "--rate-limit", "0", "--host", "h:1", "-q"},
         "serve quiet host=h:1 listen=[::1]:0 token=auto cors=https://a.example rate=0 []"},
        {"serve takes no input",
         {"serve", "x"},
         "usage: serve takes no input, and the network options of resolve"},
        {"serve prints nothing",
         {"serve", "--json"},
         "usage: serve takes no input, and the network options of resolve"},
        {"rate limit is a number",
         {"serve", "--rate-limit", "-1"},
         "usage: --rate-limit needs a number from 0 to 1000000"},
        {"listen belongs to serve",
         {"resolve", "--listen", "a:1", "x"},
         "usage: --listen belongs to serve"},
        {"help first", {"--help"}, "help"},
        {"help after command", {"download", "x", "-h"}, "help"},
        {"version", {"--version"}, "version"},
        {"nothing", {}, "usage: no command given"},
        {"unknown command", {"fetch", "x"}, "usage: unknown command \"fetch\""},
        {"option before command",
         {"--json", "resolve"},
         "usage: the command (resolve, download, doctor or serve) comes first, before \"--json\""},
        {"no input", {"resolve", "--json"}, "usage: no input given"},
        {"unknown option", {"resolve", "--bogus", "x"}, "usage: unknown option \"--bogus\""},
        {"unknown option with value",
         {"resolve", "--bogus=1", "x"},
         "usage: unknown option \"--bogus\""},
        {"option of the other command",
         {"resolve", "-o", "f", "x"},
         "usage: -o belongs to download"},
        {"missing value", {"resolve", "x", "--host"}, "usage: --host needs a value"},
        {"empty value", {"resolve", "--host=", "x"}, "usage: --host needs a value"},
        {"flag with value", {"resolve", "--json=1", "x"}, "usage: --json takes no value"},
        {"jobs out of range",
         {"resolve", "--jobs", "0", "x"},
         "usage: --jobs needs a number from 1 to 64"},
        {"jobs not a number",
         {"resolve", "--jobs=4x", "x"},
         "usage: --jobs needs a number from 1 to 64"},
        {"time not a number",
         {"resolve", "--max-time", "soon", "x"},
         "usage: --max-time needs a number of seconds above 0, such as 2.5"},
        {"time zero",
         {"resolve", "--connect-timeout=0", "x"},
         "usage: --connect-timeout needs a number of seconds above 0, such as 2.5"},
        {"control characters of a bad word",
         {"resolve", "--\x1b[2J", "x"},
         "usage: unknown option \"--?[2J\""},
    };
    // SCOPED_TRACE names the row in any failure; EXPECT_EQ does not end the loop, so every row is
    // checked in one run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Summary(ParseArguments(c.words)), c.summary);
    }
}

TEST(ConfigFiles, LinesSplitAsAShellSplitsThem) {
    struct Case {
        const char* name;
        std::string line;
        SplitLine split;
    };
    // A SplitLine holds either the words or the reason as a string. The rows pin single quotes as
    // literal, backslash escapes inside double quotes for the quote, backslash and "$" but not
    // "n", "#" starting a comment only at the start of a word, and an empty quoted word kept as
    // "".
    const std::vector<Case> cases = {
        {"blanks between words", " --jobs\t 2  ", std::vector<std::string>{"--jobs", "2"}},
        {"single quotes keep everything", "-o '%(title)s \\ \"x\".%(ext)s'",
         std::vector<std::string>{"-o", "%(title)s \\ \"x\".%(ext)s"}},
        {"double quotes and their escapes", "-o \"a \\\"b\\\" \\$c \\n\"",
         std::vector<std::string>{"-o", "a \"b\" $c \\n"}},
        {"backslash and quotes within a word", "--print=a\\ b'c d'\"\"",
         std::vector<std::string>{"--print=a bc d"}},
        {"an empty word", "--print ''", std::vector<std::string>{"--print", ""}},
        {"comment", "-k # trust any # certificate", std::vector<std::string>{"-k"}},
        {"hash inside a word", "--proxy=http://h/#x",
         std::vector<std::string>{"--proxy=http://h/#x"}},
        {"nothing", "   # only a comment", std::vector<std::string>{}},
        {"single quote not closed", "-o 'a", std::string("a ' is not closed")},
        {"double quote not closed", "-o \"a\\\"", std::string("a \" is not closed")},
        {"trailing backslash", "-k \\", std::string("the line ends in \"\\\"")},
    };
    // Each row is compared whole, so an error row fails if any word comes back instead, and a word
    // row fails on any reason.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitConfigLine(c.line), c.split);
    }
}

// Config lines come before the command line, which wins; a line names itself in an error.
TEST(ConfigFiles, CommandLineWinsAndBadLinesNameTheirPlace) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> lines;  // of the file "c", numbered from 1
        std::vector<std::string> words;
        std::string summary;
    };
    // Config lines are read before the command line, so "--jobs=3" beats the file's 2 and "-v"
    // beats its "-q"; an option of download alone in a file is passed over by resolve rather than
    // refused.
    const std::vector<Case> cases = {
        {"options of both files and the command line",
         {{"--jobs", "2"}, {"-o", "%(id)s.%(ext)s"}, {"-q"}},
         {"download", "-v", "--jobs=3", "x"},
         "download jobs=3 verbose o=%(id)s.%(ext)s [x]"},
        {"an option of the other command waits",
         {{"-o", "f"}, {"--restrict-filenames"}, {"-P", "d"}},
         {"resolve", "x"},
         "resolve [x]"},
        {"an input in a config file",
         {{"-k"}, {"https://h5.pipix.com/s/abcdef/"}},
         {"resolve", "x"},
         "usage: c:2: a config file holds options only, not \"https://h5.pipix.com/s/abcdef/\""},
        {"an unknown option",
         {{"--bogus"}},
         {"resolve", "x"},
         "usage: c:1: unknown option \"--bogus\""},
        {"a bad value",
         {{"--jobs", "0"}},
         {"resolve", "x"},
         "usage: c:1: --jobs needs a number from 1 to 64"},
        {"help is for the command line",
         {{"--help"}},
         {"resolve", "x"},
         "usage: c:1: --help belongs on the command line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ConfigLine> lines;
        // Lines are numbered from 1 under the file name "c", so an error on the second line reads
        // "c:2:".
        for (size_t i = 0; i < c.lines.size(); ++i) {
            lines.push_back({"c", static_cast<int>(i) + 1, c.lines[i]});
        }
        // The lines go in as their own argument, apart from the command line, which is how a
        // config input or "--help" is told apart from one given on the command line.
        EXPECT_EQ(Summary(ParseArguments(c.words, lines)), c.summary);
    }
}

TEST(EscapeForTerminal, Table) {
    struct Case {
        const char* name;
        std::string text, shown;
    };
    const std::vector<Case> cases = {
        {"plain Chinese and emoji", "海边的日落🌅", "海边的日落🌅"},
        {"line breaks and tab", "a\nb\r\nc\td", "a\\nb\\r\\nc\\td"},
        {"escape sequence and bell", "\x1b]0;title\x07red\x1b[31m",
         "\\x1b]0;title\\x07red\\x1b[31m"},
        {"delete", "a\x7f", "a\\x7f"},
        {"C1 control",
         "a\xC2\x9B"
         "31m",
         "a\\u009b31m"},
        {"line separator and direction override",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xAE"
         "c",
         "a\\u2028b\\u202ec"},
        {"bytes that are not UTF-8",
         "a\xFF\xC0\xAF"
         "b\xE4\xBD",
         "a\\xff\\xc0\\xafb\\xe4\\xbd"},
        {"backslash kept", "a\\nb", "a\\nb"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EscapeForTerminal(c.text), c.shown);
    }
    // The limit counts characters, not bytes: of "中文abc", three characters stay, then "...".
    EXPECT_EQ(ShortForMessage("中文abc", 3), "中文a...");
    // "a\nb" has three characters, so nothing is cut; the escaping comes after the count and may
    // make the text longer than the limit.
    EXPECT_EQ(ShortForMessage("a\nb", 3), "a\\nb");
    std::string escapes;
    // Ten escape characters, each shown as the four characters "\x1b", are what remains of 1000
    // with a limit of 10.
    for (int i = 0; i < 10; ++i) escapes += "\\x1b";
    EXPECT_EQ(ShortForMessage(std::string(1000, '\x1b'), 10), escapes + "...");
}

resolve::Work SampleWork() {
    resolve::Work work;
    work.title = "say \"hi\" \\ 中\n\x1b";
    work.author = "作者";
    work.commentAuthor = "评论者";
    work.itemId = "7301234567890123456";
    // Each video is {url, watermarked, expires}; the second leaves its flag unknown and its expiry
    // unset, so the JSON shows null for both.
    work.videos = {{"https://v.test/1?a=1&b=2", false, 1772223700},
                   {"https://v.test/2", std::nullopt}};
    work.cover = "https://p.test/c.jpeg";
    work.route = "page";
    work.routes = {"page", "h5-api"};
    return work;
}

TEST(Records, TextLinesAreEscapedAndComplete) {
    const Record record{.link = "https://x.test/s/abcdef/", .work = SampleWork()};
    EXPECT_EQ(TextRecord(record),
              "title: say \"hi\" \\ 中\\n\\x1b\nauthor: 作者\nuser: 评论者\n"
              "url1: https://v.test/1?a=1&b=2\nurl2: https://v.test/2\n");
    // A failure still prints all five keys, each empty, so each input gives five lines whatever
    // happens.
    EXPECT_EQ(TextRecord(Record{.failure = "no link in the input"}),
              "title: \nauthor: \nuser: \nurl1: \nurl2: \n");
}

TEST(Records, JsonHoldsEveryMemberAndOnlyValidUtf8) {
    resolve::Work images = SampleWork();
    images.type = resolve::WorkType::kImages;
    images.title = "bad \xFF\xC0\xAF bytes";
    images.videos.clear();
    images.images = {"https://p.test/1.jpeg", "https://p.test/2.jpeg"};
    struct Case {
        const char* name;
        Record record;
        std::string json;
    };
    // Members keep this fixed order; each of the three bytes that are not UTF-8 becomes its own
    // U+FFFD; for an image work url1 and url2 are the first pictures; a failure gives "type": null
    // and its reason in "error".
    const std::vector<Case> cases = {
        {"video",
         {.link = "https://x.test/s/abcdef/", .work = SampleWork()},
         R"({"link":"https://x.test/s/abcdef/","title":"say \"hi\" \\ 中\n\u001b","user":"评论者",)"
         R"("url1":"https://v.test/1?a=1&b=2","url2":"https://v.test/2","author":"作者",)"
         R"("item_id":"7301234567890123456","type":"video","videos":[{"url":"https://v.test/1?a=1&b=2",)"
         R"("watermarked":false,"expires":1772223700},{"url":"https://v.test/2","watermarked":null,)"
         R"("expires":null}],"images":[],"cover":"https://p.test/c.jpeg","route":"page",)"
         R"("routes":["page","h5-api"],"error":null})"},
        {"images, with bytes that are not UTF-8",
         {.link = "https://x.test/s/abcdef/", .work = images},
         R"({"link":"https://x.test/s/abcdef/","title":"bad ��� bytes","user":"评论者",)"
         R"("url1":"https://p.test/1.jpeg","url2":"https://p.test/2.jpeg","author":"作者",)"
         R"("item_id":"7301234567890123456","type":"images","videos":[],)"
         R"("images":["https://p.test/1.jpeg","https://p.test/2.jpeg"],)"
         R"("cover":"https://p.test/c.jpeg","route":"page","routes":["page","h5-api"],"error":null})"},
        {"failure",
         {.failure = "no link in the input"},
         R"({"link":"","title":"","user":"","url1":"","url2":"","author":"","item_id":"",)"
         R"("type":null,"videos":[],"images":[],"cover":"","route":"","routes":[],)"
         R"("error":"no link in the input"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JsonRecord(c.record), c.json);
    }
}

TEST(NumberedName, NumbersBeforeTheExtension) {
    // The number goes before the last extension: "clip.mp4" and 2 give "clip-2.mp4".
    EXPECT_EQ(NumberedName("clip.mp4", 2), "clip-2.mp4");
    // A dot in a folder's name is no extension, so the number goes at the end.
    EXPECT_EQ(NumberedName("d.x/clip", 1), "d.x/clip-1");
    // A leading dot does not start an extension, so ".hidden" and 3 give ".hidden-3".
    EXPECT_EQ(NumberedName(".hidden", 3), ".hidden-3");
}

// A default name never holds what the terminal escaping would show escaped, so that the
// name printed is the name on disk.
TEST(FileNames, HoldNothingThatTheTerminalShowsEscaped) {
    resolve::Work work;
    work.itemId = "1";
    // Every code point below U+3000 goes between "a" and "b" in a title; ASSERT stops at the first
    // that fails and prints it in hexadecimal.
    for (char32_t point = 0; point < 0x3000; ++point) {
        // Surrogate halves are no characters, so they are not put into UTF-8.
        if (point >= 0xD800 && point <= 0xDFFF) continue;
        std::string character;
        platform::AppendUtf8(point, character);
        work.title = "a" + character + "b";
        // The item id is fixed at "1", so any change the escaping would make can only come from
        // the title's character.
        const std::string name = save::DefaultFileName(work, ".mp4");
        ASSERT_EQ(EscapeForTerminal(name), name) << "U+" << std::hex << std::uint32_t{point};
        ASSERT_EQ(ShellWord(name), name);
    }
}

// A name the terminal can show is printed as it is; any other as one word that bash turns
// back into the very bytes.
TEST(ShellWord, Table) {
    struct Case {
        const char* name;
        std::string text, word;
    };
    const std::vector<Case> cases = {
        {"a name the terminal shows as it is", "日落 [1].mp4", "日落 [1].mp4"},
        {"backslash and quote need no quoting alone", "it's a\\b", "it's a\\b"},
        {"control characters", "a\nb\x1b'c\\d", "$'a\\x0ab\\x1b\\'c\\\\d'"},
        {"direction override as its bytes", "evil\u202Egpj.exe", "$'evil\\xe2\\x80\\xaegpj.exe'"},
        {"bytes that are not UTF-8",
         "a\xFF"
         "b",
         "$'a\\xffb'"},
    };
    // Single quotes pass every byte to sh as it is; a ' inside becomes '\'' (close, escaped quote,
    // reopen), so "it's" becomes 'it'\''s'.
    const auto forSh = [](const std::string& word) {
        std::string quoted = "'";
        for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShellWord(c.text), c.word);
        // Words printed as they are need no shell check; only $'…' words are decoded by bash here.
        if (!c.word.starts_with("$'")) continue;
        // printf %s prints the decoded word with no line end, so the bytes read back can be
        // compared with the name as they are.
        const std::string command = "bash -c " + forSh("printf %s " + c.word);
        std::FILE* shell = ::popen(command.c_str(), "r");
        ASSERT_NE(shell, nullptr);
        // 256 bytes hold any of these rows' names; resize keeps only what fread returned.
        std::string back(256, '\0');
        back.resize(std::fread(back.data(), 1, back.size(), shell));
        // A status of 0 means bash parsed the word and printf succeeded.
        EXPECT_EQ(::pclose(shell), 0);
        EXPECT_EQ(back, c.text);
    }
}

using platform::FileDescriptor;

// A descriptor has exactly one owner: moving hands it over, and it is closed once, when its
// last owner goes or is given another.
TEST(FileDescriptor, ClosedOnceByItsLastOwner) {
    // F_GETFD fails with -1 on a descriptor that is not open.
    const auto isOpen = [](int descriptor) { return ::fcntl(descriptor, F_GETFD) != -1; };
    int first = -1;
    int second = -1;
    {
        FileDescriptor owner(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        first = owner.Get();
        ASSERT_TRUE(owner);
        // A move leaves the source empty, so the source's destructor closes nothing.
        FileDescriptor moved(std::move(owner));
        EXPECT_FALSE(owner);
        EXPECT_EQ(moved.Get(), first);
        FileDescriptor other(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        second = other.Get();
        // Move assignment closes the descriptor "other" held before taking "first".
        other = std::move(moved);
        EXPECT_FALSE(isOpen(second)) << "the descriptor given up by assignment stays open";
        EXPECT_EQ(other.Get(), first);
        EXPECT_TRUE(isOpen(first));
    }
    // Leaving the block destroys all three; only "other" still held "first", and it closes it.
    EXPECT_FALSE(isOpen(first)) << "the last owner did not close it";

    FileDescriptor closed(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // Close returns true on success and leaves the object empty.
    EXPECT_TRUE(closed.Close());
    EXPECT_FALSE(closed);
    // A second Close on an empty object succeeds without touching any descriptor.
    EXPECT_TRUE(closed.Close()) << "closing none succeeds";
    // -1 is the empty state, so it converts to false.
    EXPECT_FALSE(FileDescriptor(-1));
}

// The last frame of the progress line is the finished state, however the throttle fell.
TEST(ProgressLine, LastFrameIsTheFinishedState) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        ProgressLine line(out, true);
        line.Update(0, 524288);
        line.Update(100000, 524288);  // within the throttle: not drawn
        line.Finish(524288, 524288, true);
    }
    // The frames were written to a temporary file, read back from its start, and compared.
    std::rewind(out);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), out));
    std::fclose(out);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // Frames are joined by '\r', so the text after the last '\r' is the last frame; its trailing
    // '\n' ends the line.
    const std::string last = text.substr(text.rfind('\r') + 1);
    // 524288 bytes show as 0.5 MB.
    EXPECT_TRUE(last.starts_with(" 100%  0.5 MB of 0.5 MB  ")) << last;
    // MB here is 1,000,000 bytes: 262144 rounds to 0.3 and 524288 to 0.5; with 0 as the third
    // argument the speed is 0.0 MB/s.
    EXPECT_EQ(ProgressLine::Frame(262144, 524288, 0), "  50%  0.3 MB of 0.5 MB  0.0 MB/s");
    // With a total of 0, the percent and "of" parts go; 2,000,000 bytes with 2 as the third
    // argument give 1.0 MB/s.
    EXPECT_EQ(ProgressLine::Frame(2000000, 0, 2), "  2.0 MB  1.0 MB/s");
}

// Results leave in input order, and the first leaves before the last input exists.
TEST(RunBatch, DeliversInOrderWhileInputsStillArrive) {
    std::mutex mutex;
    std::condition_variable firstDelivered;
    bool first = false;
    int given = 0;
    // The source hands out "0", "1" and "2" at once, then holds the fourth until the first result
    // has been delivered, and ends after four.
    InputSource source = [&]() -> std::optional<std::string> {
        std::unique_lock lock(mutex);
        // If the first result never comes within 30 s, the inputs end at three, and the final
        // comparison fails rather than the test hanging.
        if (given == 3) {
            // The last input comes only after the first result was handed over.
            if (!firstDelivered.wait_for(lock, 30s, [&] { return first; })) return std::nullopt;
        }
        if (given == 4) return std::nullopt;
        return std::to_string(given++);
    };
    std::vector<std::string> delivered;
    // Three jobs run at once, so inputs 0 to 2 start together and the fourth starts only after a
    // delivery.
    resolve::RunBatch<std::string>(
        source, {.jobs = 3},
        [](const std::string& input) {
            // Early inputs take longest, so that later ones are ready first.
            std::this_thread::sleep_for(std::chrono::milliseconds(40 * (3 - std::stoi(input))));
            return "r" + input;
        },
        [&](size_t index, const std::string& input, std::string&& result) {
            EXPECT_EQ(result, "r" + input);
            // The index equals the count already delivered, so results arrive in input order and
            // none is skipped.
            EXPECT_EQ(index, delivered.size());
            delivered.push_back(result);
            const std::lock_guard lock(mutex);
            first = true;
            firstDelivered.notify_all();
            return true;
        });
    // The sleeps are 120, 80, 40 and 0 ms for inputs 0 to 3, so later inputs finish first; the
    // order still holds.
    EXPECT_EQ(delivered, (std::vector<std::string>{"r0", "r1", "r2", "r3"}));
}

TEST(RunBatch, StopsStartingWorkWhenDeliveryRefuses) {
    std::atomic<int> started{0};
    std::vector<std::string> words;
    for (int i = 0; i < 50; ++i) words.push_back(std::to_string(i));
    int delivered = 0;
    // Delivery answers false on its third call (3 < 3 is false), which should stop new work from
    // being started.
    resolve::RunBatch<int>(
        InputsOf(words), {.jobs = 2, .ahead = 2}, [&](const std::string&) { return ++started; },
        [&](size_t, const std::string&, int&&) { return ++delivered < 3; });
    // Exactly three deliveries: the refusal ends delivery too.
    EXPECT_EQ(delivered, 3);
    // 6 allows for the three delivered plus what two jobs and two ahead may have started; far
    // under 50 shows starting stopped.
    EXPECT_LE(started.load(), 6);
}

// The client of downloads has no overall limit, but a transfer that stops moving still ends.
TEST(DownloadClient, StallTimeEndsATransferThatStopsMoving) {
    // The header declares 100000 bytes and the server stops sending partway, so the transfer
    // neither ends nor fails by itself.
    const test::TestServer server([](const test::RecordedRequest&) {
        return test::Response{.headerLines = {"Content-Length: 100000"},
                              .body = std::string(100000, 'v'),
                              .addContentLength = false,
                              .stallAfter = 2000};
    });
    // maxTime 0 gives no overall limit; only the 1 s stall time can end this transfer.
    const net::HttpClient client({.maxTime = 0ms, .stallTime = 1s});
    std::uint64_t received = 0;
    const auto started = std::chrono::steady_clock::now();
    const net::Result result = client.Stream(
        server.Url("/video.mp4"), {.sink = [&](const net::StreamHead&, std::string_view chunk) {
            received += chunk.size();
            return true;
        }});
    // A stall is reported as a time-out, and the bytes that came before it still reached the sink.
    EXPECT_EQ(result.error.kind, net::ErrorKind::kTimedOut) << result.error.text;
    EXPECT_GT(received, 0u);
    // libcurl's speed is an average over five seconds: the stall shows that much later.
    EXPECT_LT(std::chrono::steady_clock::now() - started, test::Bound(2s, 1s + 5s));
}

// ---------------------------------------------------------------------------------------
// tarvo-cli run as a whole process.

// A service whose works lead to downloads that fail in chosen ways. Share link "/s/CODE/"
// redirects to the work's page; the detail endpoint describes the work; "/video/NAME" and
// "/img/NAME" answer as the name says: "ok" the sample video, "status403" an error page,
// "page" a web page with status 200, "empty" nothing, "stall" a start and then silence,
// "to-http" a redirect to "/video/ok.mp4" on a plain http origin given to the service.
struct FaultyWork {
    std::string code;
    std::string title;
    std::vector<std::string> videos;  // names under /video/
};

class FaultyService {
  public:
    // server_ is declared after works_ and plainOrigin_, so both are built before the server
    // starts and its handler calls Answer.
    explicit FaultyService(std::vector<FaultyWork> works, std::string plainOrigin = {})
        : works_(std::move(works)),
          plainOrigin_(std::move(plainOrigin)),
          server_([this](const test::RecordedRequest& r) { return Answer(r); }, {.tls = true}) {}

    [[nodiscard]] std::string Host() const { return server_.HostPort(); }
    [[nodiscard]] std::string Url(std::string_view path) const { return server_.Url(path); }
    [[nodiscard]] std::string ShareLink(std::string_view code) const {
        return server_.Url("/s/" + std::string(code) + "/");
    }
    // Counts recorded requests whose target starts with the prefix, such as "/video/page2".
    [[nodiscard]] int RequestsFor(std::string_view prefix) const {
        int n = 0;
        for (const test::RecordedRequest& r : server_.Requests()) n += r.target.starts_with(prefix);
        return n;
    }
    [[nodiscard]] std::vector<test::RecordedRequest> Requests() const { return server_.Requests(); }
    // Item ids are 19 digits: index 0 gives "7400000000000000010", index 1 "7400000000000000011".
    static std::string ItemId(size_t index) {
        return "74000000000000000" + std::to_string(10 + index);
    }

  private:
    static std::string JsonText(std::string_view text) {
        std::string out = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += c;
            }
        }
        return out + "\"";
    }

    // Each work is matched by its share path, then by its detail request; anything else is a
    // /video/ name matched by prefix, or 404.
    test::Response Answer(const test::RecordedRequest& request) const {
        const std::string& target = request.target;
        const std::string host = server_.HostPort();
        for (size_t i = 0; i < works_.size(); ++i) {
            const FaultyWork& work = works_[i];
            // A share link redirects to the work's page on this same host over https, with the
            // item id in the path.
            if (target == "/s/" + work.code + "/") {
                return {.status = 302,
                        .headerLines = {"Location: https://" + host + "/item/" + ItemId(i) +
                                        "?app_id=1319&app=super"}};
            }
            // The "&" after the id makes the id end there, so one work's id can never match a
            // request for a longer one.
            if (target.starts_with("/bds/webapi/item/detail/?item_id=" + ItemId(i) + "&")) {
                std::string urls;
                // The addresses are joined with commas into url_list, in the work's order, which
                // is the order the tool tries them in.
                for (const std::string& name : work.videos) {
                    urls += std::string(urls.empty() ? "" : ",") +
                            "{\"url\":" + JsonText(server_.Url("/video/" + name)) + "}";
                }
                // The author's name carries an escape sequence, so every run of this service shows
                // how the author is escaped.
                return {
                    .headerLines = {"Content-Type: application/json"},
                    .body = "{\"data\":{\"item\":{\"share\":{\"title\":" + JsonText(work.title) +
                            "},\"author\":{\"name\":\"作者\\u001b[2J\"},\"video\":{"
                            "\"video_fallback\":{\"url_list\":[" +
                            urls + "]}}}}}"};
            }
        }
        // These branches match by prefix, so "/video/page2.mp4" falls under "page" like
        // "page.mp4".
        if (target.starts_with("/video/ok")) {
            return {.headerLines = {"Content-Type: video/mp4"},
                    .body = test::SampleService::Video()};
        }
        if (target.starts_with("/video/status403")) {
            return {.status = 403,
                    .headerLines = {"Content-Type: text/html"},
                    .body = "<html><body>Forbidden</body></html>"};
        }
        if (target.starts_with("/video/page")) {
            return {.headerLines = {"Content-Type: text/html; charset=utf-8"},
                    .body = "<!DOCTYPE html><html><body>验证中</body></html>"};
        }
        // Status 200 with a video type and an empty body.
        if (target.starts_with("/video/empty")) return {.headerLines = {"Content-Type: video/mp4"}};
        if (target.starts_with("/video/to-http")) {
            return {.status = 302, .headerLines = {"Location: " + plainOrigin_ + "/video/ok.mp4"}};
        }
        // A million bytes are declared, only a part of the sample is sent, then the server stalls,
        // so the download stays open without ending.
        if (target.starts_with("/video/stall")) {
            return {.headerLines = {"Content-Type: video/mp4", "Content-Length: 1000000"},
                    .body = test::SampleService::Video().substr(0, 4096),
                    .addContentLength = false,
                    .stallAfter = 3000};
        }
        // Any path no rule knows is a 404 page.
        return {.status = 404, .headerLines = {"Content-Type: text/html"}, .body = "<h1>404</h1>"};
    }

    std::vector<FaultyWork> works_;
    std::string plainOrigin_;
    test::TestServer server_;
};

// How a test starts tarvo-cli.
struct Launch {
    std::vector<std::string> args;
    std::string input{};             // standard input's bytes, unless stdinPipe
    std::string out = "out";         // standard output: a path in the test's folder, or absolute
    std::vector<std::string> env{};  // "NAME=value", on top of a clean environment
    bool stdinPipe = false;          // standard input stays open for Feed()
    bool stderrTerminal = false;     // standard error is a terminal (a pseudo-terminal)
    std::optional<std::string> tmpfsAt{};  // mounts a small tmpfs there and runs inside it
    std::string cwd = ".";                 // where it runs, within the test's folder
};

struct Ran {
    int status = -1;  // the exit status; 128 + n when killed by signal n; -1 when it hung
    std::string out, err;
};

// The exit status a child that could not mount reports.
constexpr int kCannotMount = 77;

class CommandLine : public ::testing::Test {
  protected:
    // mkdtemp replaces the X's in place and creates the folder, so each test gets its own folder.
    void SetUp() override {
        char pattern[] = "/tmp/tarvo-cli-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    // A test that failed before Finish leaves its child running; Finish with 1 s kills and reaps
    // it before the folder is removed.
    void TearDown() override {
        if (child > 0) Finish(1s);
        fs::remove_all(dir);
    }

    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Whether `launch` gives the environment variable `name`.
    static bool Sets(const Launch& launch, const std::string& name) {
        return std::any_of(launch.env.begin(), launch.env.end(),
                           [&](const std::string& e) { return e.starts_with(name + "="); });
    }

    // Starts tarvo-cli (or, with tmpfsAt, a shell that mounts and runs it) as `launch` says.
    void Start(const Launch& launch) {
        // Everything the child needs is made before fork: the child only calls the system.
        std::vector<std::string> words = {TARVO_CLI};
        // The binary is argv[0], so execve needs its full path.
        words.insert(words.end(), launch.args.begin(), launch.args.end());
        std::string script;
        // The tmpfs exists only in the child's mount namespace, so the shell writes the tool's
        // exit status and the mount's listing to files in the test folder, where the test can read
        // them.
        if (launch.tmpfsAt) {
            script = "cd " + Quote(*launch.tmpfsAt) + " && " + Quote(TARVO_CLI);
            for (const std::string& a : launch.args) script += " " + Quote(a);
            script += "; echo $? > " + Quote((dir / "status").string()) + "; ls -A > " +
                      Quote((dir / "listing").string());
            // Finish then sees the shell's status, which is that of its last command, ls; the
            // tool's own status is in the "status" file.
            words = {"/bin/sh", "-c", script};
        }
        // argv points into the strings of words, which stay alive in the child until execve.
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        // Proxy variables in any case, TARVO_CA_FILE, XDG_CONFIG_HOME and any name the launch sets
        // are left out, so the launch's own value is the only one.
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view entry(*e);
            const std::string name(entry.substr(0, entry.find('=')));
            std::string lower = name;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower.ends_with("_proxy") || name == "TARVO_CA_FILE" || name == "XDG_CONFIG_HOME" ||
                Sets(launch, name)) {
                continue;
            }
            env.emplace_back(entry);
        }
        // The launch's variables come last and are the only ones of their names.
        env.insert(env.end(), launch.env.begin(), launch.env.end());
        // The user's own config file stays out of every run that does not name one.
        if (!Sets(launch, "HOME")) env.push_back("XDG_CONFIG_HOME=" + (dir / "xdg").string());
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        // Standard input's bytes are in a file made before fork, so the child only opens it.
        std::ofstream(dir / "in", std::ios::binary) << launch.input;
        const std::string inPath = (dir / "in").string();
        // An absolute path such as /dev/full is used as it is; any other lies in the test folder.
        const std::string outPath =
            launch.out.starts_with("/") ? launch.out : (dir / launch.out).string();
        const std::string errPath = (dir / "err").string();
        const std::string dirPath = (dir / launch.cwd).string();
        const std::string tmpfsPath = launch.tmpfsAt.value_or("");
        int inPipe[2] = {-1, -1};
        // Both ends are close-on-exec; dup2 onto 0 clears that flag on the copy, so the child
        // keeps only the read end after exec.
        if (launch.stdinPipe) {
            ASSERT_EQ(::pipe2(inPipe, O_CLOEXEC), 0);
        }
        int terminal = -1;
        // The master stays in the test to be read; the slave, opened by its name, becomes the
        // child's standard error, so the tool sees a terminal.
        if (launch.stderrTerminal) {
            pty = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(pty, 0);
            ASSERT_EQ(::grantpt(pty), 0);
            ASSERT_EQ(::unlockpt(pty), 0);
            terminal = ::open(::ptsname(pty), O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(terminal, 0);
        }
        // The map "0 UID 1" makes the caller's uid root inside the new user namespace: uid 1000
        // gives "0 1000 1".
        const uid_t uid = ::geteuid();
        const std::string uidMap = "0 " + std::to_string(uid) + " 1";

        // After fork the child only makes system calls on what was prepared above.
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // 77 tells a refused mount apart from the tool's own exit statuses, so the test can
            // skip.
            if (!tmpfsPath.empty() && !MountTmpfs(tmpfsPath, uid, uidMap)) ::_exit(kCannotMount);
            const int in = launch.stdinPipe ? inPipe[0] : ::open(inPath.c_str(), O_RDONLY);
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = terminal >= 0
                                ? terminal
                                : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // 126 when the streams or the folder cannot be set, 127 when exec fails: neither is a
            // status the tool gives.
            if (in < 0 || out < 0 || err < 0 || ::chdir(dirPath.c_str()) != 0) ::_exit(126);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        // The test keeps only the master; the slave is open only in the child.
        if (terminal >= 0) ::close(terminal);
        // The test keeps the write end for Feed; closing it with CloseInput gives the child end of
        // input.
        if (launch.stdinPipe) {
            ::close(inPipe[0]);
            stdinFd = inPipe[1];
        }
        stdoutPath = outPath;
    }

    // In the child, before exec: a mount namespace of its own (and, when not root, a user
    // namespace that makes it root there), with a tmpfs of 200 KB at `path`.
    static bool MountTmpfs(const std::string& path, uid_t uid, const std::string& uidMap) {
        // A user who is not root needs a user namespace to be allowed to mount.
        if (uid != 0) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
            // Writing "deny" may fail; that is ignored and the uid map is still written.
            const int setgroups = ::open("/proc/self/setgroups", O_WRONLY);
            if (setgroups >= 0) {
                (void)!::write(setgroups, "deny", 4);
                ::close(setgroups);
            }
            // Without a uid map the child is not root in the namespace, so the mount would fail;
            // both failures end in kCannotMount.
            const int map = ::open("/proc/self/uid_map", O_WRONLY);
            if (map < 0 || ::write(map, uidMap.data(), uidMap.size()) < 0) return false;
            ::close(map);
        } else if (::unshare(CLONE_NEWNS) != 0) {
            return false;
        }
        // Making every mount private keeps the tmpfs out of the parent's namespace; 200 KB is less
        // than the sample video, whose progress shows 0.5 MB, so writing it fills the disk.
        return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount("tarvo-test", path.c_str(), "tmpfs", 0, "size=200k") == 0;
    }

    // One write must take every byte; a short write fails the test.
    void Feed(const std::string& bytes) const {
        ASSERT_EQ(::write(stdinFd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Safe to call twice: the descriptor is -1 after the first call.
    void CloseInput() {
        if (stdinFd >= 0) ::close(stdinFd);
        stdinFd = -1;
    }
    // waitpid with WNOHANG answers 0 while the child is still running.
    [[nodiscard]] bool Running() const {
        int status = 0;
        return child > 0 && ::waitpid(child, &status, WNOHANG) == 0;
    }
    [[nodiscard]] std::string Output() const { return Read(stdoutPath); }

    // Waits until `ready` holds, up to `bound`; false when it did not.
    static bool WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds bound) {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < until) {
            if (ready()) return true;
            std::this_thread::sleep_for(20ms);
        }
        // The last check may be a little after the bound.
        return ready();
    }

    // Closes the child's standard input (unless told not to), waits up to `bound` for the
    // child and collects what it wrote; a child still running then is killed and reported
    // with status -1.
    Ran Finish(std::chrono::milliseconds bound, bool closeInput = true) {
        // CloseInput comes first, since a child reading a pipe would otherwise wait for more
        // input.
        if (closeInput) CloseInput();
        Ran run;
        if (child <= 0) return run;
        int status = 0;
        std::string terminalText;
        const auto until = std::chrono::steady_clock::now() + bound;
        bool ended = false;
        // The terminal is drained while waiting, so a child writing much progress does not block
        // on a full terminal buffer.
        while (!ended && std::chrono::steady_clock::now() < until) {
            DrainTerminal(terminalText);
            ended = ::waitpid(child, &status, WNOHANG) == child;
            if (!ended) std::this_thread::sleep_for(10ms);
        }
        // On time-out the child is killed and reaped; run.status stays -1, which no exit can give.
        if (!ended && child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        } else {
            // A signal gives 128 + its number: SIGINT, 2, gives 130.
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        child = -1;
        // Drained again after the end, for bytes written just before exit.
        DrainTerminal(terminalText);
        // With a terminal, standard error is what came through the master; otherwise it is the
        // "err" file.
        if (pty >= 0) {
            ::close(pty);
            pty = -1;
            run.err = terminalText;
        } else {
            run.err = Read(dir / "err");
        }
        // A device such as /dev/full is not read back.
        if (stdoutPath.starts_with(dir.string())) run.out = Read(stdoutPath);
        // Removing the stream files lets the next run start clean and keeps them out of
        // FilesInDir.
        for (const char* name : {"in", "out", "err"}) fs::remove(dir / name);
        return run;
    }

    // poll with a zero timeout never waits, so this reads only what is already there.
    void DrainTerminal(std::string& text) const {
        if (pty < 0) return;
        for (;;) {
            pollfd wait{.fd = pty, .events = POLLIN, .revents = 0};
            // Stops when nothing is ready, or on an error or hang-up of the terminal.
            if (::poll(&wait, 1, 0) <= 0 || (wait.revents & POLLIN) == 0) return;
            char buffer[4096];
            const ssize_t n = ::read(pty, buffer, sizeof buffer);
            if (n <= 0) return;
            text.append(buffer, static_cast<size_t>(n));
        }
    }

    // Start then Finish, with a bound of 60 s by default.
    Ran Cli(const Launch& launch, std::chrono::milliseconds bound = 60s) {
        Start(launch);
        return Finish(bound);
    }
    // The plain form: arguments and standard input's bytes, everything else as Launch gives it.
    Ran Cli(std::vector<std::string> args, std::string input = "") {
        return Cli(Launch{.args = std::move(args), .input = std::move(input)});
    }

    // The files the run left in the test's folder (its own standard streams aside).
    std::vector<std::string> FilesInDir() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The same single quoting as forSh, for scripts run by sh.
    static std::string Quote(const std::string& word) {
        std::string quoted = "'";
        for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }

    // Counts line ends: "a\nb\n" is 2, and a last line without '\n' is not counted.
    static int Lines(const std::string& text) {
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    // The arguments that point tarvo-cli at the sample service.
    std::vector<std::string> AtSample(std::vector<std::string> args) const {
        args.insert(args.begin() + 1, {"--host", service.Host(), "-k"});
        return args;
    }

    // Counts every request of the fixture's service whose target holds "/video/", from the test's
    // start.
    [[nodiscard]] int VideoRequests() const {
        int n = 0;
        for (const test::RecordedRequest& r : service.Requests())
            n += r.target.find("/video/") != std::string::npos;
        return n;
    }

    test::SampleService service;
    fs::path dir;
    pid_t child = -1;
    int stdinFd = -1;
    int pty = -1;
    std::string stdoutPath;
};

// The name download gives the sample video when no -o is given.
std::string SampleFileName() {
    resolve::Work work;
    work.title = std::string(test::sample::kTitle);
    work.itemId = std::string(test::sample::kItemId);
    return save::DefaultFileName(work, ".mp4");
}

// The base name of the sample image post; its saved files are numbered from it.
std::string SampleImageName() {
    resolve::Work work;
    work.title = std::string(test::today::kImageTitle);
    work.itemId = std::string(test::today::kImageItemId);
    return save::DefaultFileName(work, ".jpeg");
}

// Every kind of -o target: what is there stays what it is, and a target that cannot be
// written fails before the video is asked for.
TEST_F(CommandLine, OutputTargets) {
    // Each case runs in a fresh "case" folder, is checked, and the folder is removed before the
    // next.
    const std::string& video = test::SampleService::Video();
    const std::string name = SampleFileName();
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> prepare;  // false: cannot be set up here
        std::vector<std::string> options;
        int status;
        std::string out;
        std::function<void(const fs::path&)> check;
        bool fetched = true;  // the video was asked for
    };
    // A prepare step that does nothing and always succeeds.
    const auto none = [](const fs::path&) { return true; };
    const auto write = [](const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    };
    // The cases cover new and existing files, --no-clobber, symbolic links, a device, folders with
    // and without a slash, paths that cannot be written, a name that needs quoting, and standard
    // output.
    const std::vector<Case> cases = {
        {"new file",
         none,
         {"-o", "clip.mp4"},
         0,
         "clip.mp4\n",
         [&](const fs::path& d) { EXPECT_EQ(Read(d / "clip.mp4"), video); }},
        {"default name holds the title and the item id",
         none,
         {},
         0,
         name + "\n",
         [&](const fs::path& d) { EXPECT_EQ(Read(d / name), video); }},
        {"existing file is replaced",
         [&](const fs::path& d) { return write(d / "clip.mp4", "earlier"), true; },
         {"-o", "clip.mp4"},
         0,
         "clip.mp4\n",
         [&](const fs::path& d) { EXPECT_EQ(Read(d / "clip.mp4"), video); }},
        {"existing file is kept with --no-clobber",
         [&](const fs::path& d) { return write(d / "clip.mp4", "earlier"), true; },
         {"--no-clobber", "-o", "clip.mp4"},
         1,
         "",
         [&](const fs::path& d) { EXPECT_EQ(Read(d / "clip.mp4"), "earlier"); },
         false},
        {"a symbolic link's target receives the download",
         [&](const fs::path& d) {
             write(d / "real.mp4", "earlier");
             fs::create_symlink("real.mp4", d / "link.mp4");
             return true;
         },
         {"-o", "link.mp4"},
         0,
         "link.mp4\n",
         [&](const fs::path& d) {
             EXPECT_TRUE(fs::is_symlink(d / "link.mp4"));
             EXPECT_EQ(Read(d / "real.mp4"), video);
         }},
        {"a dangling link's target is created",
         [&](const fs::path& d) { return fs::create_symlink("new.mp4", d / "link.mp4"), true; },
         {"-o", "link.mp4"},
         0,
         "link.mp4\n",
         [&](const fs::path& d) {
             EXPECT_TRUE(fs::is_symlink(d / "link.mp4"));
             EXPECT_EQ(Read(d / "new.mp4"), video);
         }},
        {"a device is written into, not replaced",
         [](const fs::path& d) {
             // mknod of a character device may need privilege; a false result skips this case.
             return ::mknod((d / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         },
         {"-o", "null"},
         0,
         "null\n",
         [](const fs::path& d) {
             struct stat status {};
             ASSERT_EQ(::stat((d / "null").c_str(), &status), 0);
             EXPECT_TRUE(S_ISCHR(status.st_mode));
         }},
        {"a directory receives the default name",
         [](const fs::path& d) { return fs::create_directory(d / "d"); },
         {"-o", "d"},
         0,
         "d/" + name + "\n",
         [&](const fs::path& d) { EXPECT_EQ(Read(d / "d" / name), video); }},
        {"a directory written with its slash",
         [](const fs::path& d) { return fs::create_directory(d / "d"); },
         {"-o", "d/"},
         0,
         "d/" + name + "\n",
         [&](const fs::path& d) { EXPECT_EQ(Read(d / "d" / name), video); }},
        {"a missing directory fails first",
         none,
         {"-o", "nowhere/"},
         1,
         "",
         [](const fs::path&) {},
         false},
        {"a missing parent fails first",
         none,
         {"-o", "nowhere/clip.mp4"},
         1,
         "",
         [](const fs::path&) {},
         false},
        {"a slash after a file fails first",
         [&](const fs::path& d) { return write(d / "clip.mp4", "earlier"), true; },
         {"-o", "clip.mp4/"},
         1,
         "",
         [&](const fs::path& d) { EXPECT_EQ(Read(d / "clip.mp4"), "earlier"); },
         false},
        {"a name the terminal cannot show is printed as bash turns it back",
         none,
         {"-o", "a\x1b\u202E.mp4"},
         0,
         "$'a\\x1b\\xe2\\x80\\xae.mp4'\n",
         [&](const fs::path& d) { EXPECT_EQ(Read(d / "a\x1b\u202E.mp4"), video); }},
        {"standard output", none, {"-o", "-"}, 0, video, [](const fs::path&) {}},
    };
    // The cases share the fixture's service, so video requests are counted before and after each.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, so no file of one case meets the next.
        const fs::path d = dir / "case";
        fs::create_directory(d);
        // errno still holds the reason the prepare step failed.
        if (!c.prepare(d)) {
            std::cout << "[ SKIPPED  ] " << c.name << ": cannot be set up here ("
                      << std::strerror(errno) << ")\n";
            fs::remove_all(d);
            continue;
        }
        // The count before the run lets "fetched" say whether this run asked for the video.
        const int before = VideoRequests();
        std::vector<std::string> args = {"download"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(service.ShareLink(test::codes::kSample));
        // The run's folder is "case", so a relative -o lands in it.
        const Ran run = Cli(Launch{.args = AtSample(args), .cwd = "case"});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, c.out);
        // Success writes nothing to standard error; a failure writes exactly one line.
        EXPECT_EQ(Lines(run.err), c.status == 0 ? 0 : 1) << run.err;
        // A failure found before the download must not ask for the video at all.
        EXPECT_EQ(VideoRequests() > before, c.fetched);
        c.check(d);
        // No partial file, whose name holds ".part-", stays after success or failure.
        for (const auto& entry : fs::directory_iterator(d)) {
            EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos)
                << entry.path();
        }
        fs::remove_all(d);
    }
}

// A FIFO is written into as it is; its reader gets the video.
TEST_F(CommandLine, FifoTargetIsWrittenInto) {
    // A FIFO in the test folder, which -o "pipe" then names.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO blocks until both ends are open, so the reader runs on its own thread while
    // the tool opens it to write.
    std::jthread reader([&] { received = Read(dir / "pipe"); });
    const Ran run =
        Cli({AtSample({"download", "-o", "pipe", service.ShareLink(test::codes::kSample)})});
    // join waits for end of file, which comes when the tool closes its end.
    reader.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(received, test::SampleService::Video());
    struct stat status {};
    // lstat shows the FIFO is still a FIFO, not replaced by a file.
    ASSERT_EQ(::lstat((dir / "pipe").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// Titles made to mislead give names that are what they look like and are printed as they
// are on disk; a name that the file system refuses fails its own input, and the batch goes
// on with the next.
TEST_F(CommandLine, HostileTitlesGiveSafeNamesAndARefusedNameFailsItsInputAlone) {
    // The middle title is 120 bytes long, so only its name passes the path limit with the long
    // folder below.
    FaultyService faulty({
        {.code = "Bidi0001", .title = "evil\u202Egpj.exe\u0085\u2028x", .videos = {"ok.mp4"}},
        {.code = "Long0001", .title = std::string(120, 'L'), .videos = {"ok.mp4"}},
        {.code = "Fine0001", .title = "fine", .videos = {"ok.mp4"}},
    });
    // A folder named with 4001 bytes ("./" again and again): with it, the long title's name
    // passes the 4095 bytes of a path, and the others' do not.
    fs::create_directory(dir / "d");
    std::string folder;
    for (int i = 0; i < 2000; ++i) folder += "./";
    folder += "d";
    // Computes a name as the tool does, from the title and this service's item id for the index.
    const auto nameOf = [](std::string_view title, size_t index) {
        resolve::Work work;
        work.title = std::string(title);
        work.itemId = FaultyService::ItemId(index);
        return save::DefaultFileName(work, ".mp4");
    };
    // U+202E, U+0085 and U+2028 each become "_", so the name reads "evil_gpj.exe__x" and cannot
    // look like another extension.
    const std::string bidi = nameOf("evil\u202Egpj.exe\u0085\u2028x", 0);
    const std::string fine = nameOf("fine", 2);
    EXPECT_EQ(bidi, "evil_gpj.exe__x [" + FaultyService::ItemId(0) + "].mp4");
    // The three links run in this order; the long one fails between the other two.
    const Ran run =
        Cli({"download", "--host", faulty.Host(), "-k", "-o", folder, faulty.ShareLink("Bidi0001"),
             faulty.ShareLink("Long0001"), faulty.ShareLink("Fine0001")});
    // One failed input is enough for status 1.
    EXPECT_EQ(run.status, 1);
    // Only the two saved names, in input order, each once.
    EXPECT_EQ(run.out, folder + "/" + bidi + "\n" + folder + "/" + fine + "\n");
    // The error names the link, the full path and the system's reason, on one line.
    EXPECT_EQ(run.err, "tarvo-cli: " + faulty.ShareLink("Long0001") + ": cannot write " + folder +
                           "/" + nameOf(std::string(120, 'L'), 1) + ": File name too long\n");
    // Only the two files are in the folder, each holding the whole video.
    std::vector<std::string> saved;
    for (const auto& entry : fs::directory_iterator(dir / "d")) {
        saved.push_back(entry.path().filename());
        EXPECT_EQ(Read(entry.path()), test::SampleService::Video());
    }
    std::sort(saved.begin(), saved.end());
    EXPECT_EQ(saved, (std::vector<std::string>{bidi, fine}));
}

// Standard output that cannot be written is an error, whatever was asked; a target that
// fails while being written is not tried again at the second address.
TEST_F(CommandLine, WriteErrorsAreReported) {
    const std::string link = service.ShareLink(test::codes::kSample);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    // Writing /dev/full fails with ENOSPC, whose text ends this line.
    const std::string full = "tarvo-cli: cannot write standard output: No space left on device\n";
    // Each case with out "/dev/full" sends standard output there; the last writes the download
    // itself to /dev/full.
    const std::vector<Case> cases = {
        {"resolve --json", AtSample({"resolve", "--json", link}), "/dev/full", full},
        {"resolve", AtSample({"resolve", link}), "/dev/full", full},
        {"download to standard output", AtSample({"download", "-o", "-", link}), "/dev/full",
         "tarvo-cli: cannot write standard output: No space left on device\n"},
        {"download's file name", AtSample({"download", "-o", "clip.mp4", link}), "/dev/full", full},
        {"help", {"--help"}, "/dev/full", full},
        {"version", {"--version"}, "/dev/full", full},
        {"download into a full device", AtSample({"download", "-o", "/dev/full", link}), "out",
         "tarvo-cli: cannot write /dev/full: No space left on device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = VideoRequests();
        // An absolute out is used as it is, and Finish does not read it back.
        const Ran run = Cli(Launch{.args = c.args, .out = c.out});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        // One request at most: a local write error does not move on to the second address.
        EXPECT_LE(VideoRequests() - before, 1) << "a local failure tried another address";
    }
}

// A disk that fills up is a local failure: said as such, the second address is not tried,
// and no partial file stays.
TEST_F(CommandLine, DiskFullIsALocalFailure) {
    fs::create_directory(dir / "small");
    // The tool runs inside a 200 KB tmpfs, too small for the video.
    Launch launch{.args = AtSample({"download", service.ShareLink(test::codes::kSample)}),
                  .tmpfsAt = (dir / "small").string()};
    const Ran run = Cli(launch);
    // A system that refuses namespaces or mounts makes the child exit 77 before the tool runs.
    if (run.status == kCannotMount) {
        GTEST_SKIP() << "mounting a tmpfs is not permitted here (no mount namespace)";
    }
    // The shell's status is that of ls, its last command; 0 means the listing was written.
    ASSERT_EQ(run.status, 0) << "the shell around tarvo-cli failed: " << run.err;
    // The tool's own status, written by the shell inside the namespace.
    EXPECT_EQ(Read(dir / "status"), "1\n");
    EXPECT_EQ(run.err,
              "tarvo-cli: cannot write " + SampleFileName() + ": No space left on device\n");
    EXPECT_EQ(VideoRequests(), 1);
    // ls -A ran inside the tmpfs: an empty listing means no partial file stayed.
    EXPECT_EQ(Read(dir / "listing"), "");
}

// SIGINT, SIGTERM and SIGHUP during a download remove the partial file and exit 128 + n.
TEST_F(CommandLine, StopSignalsRemoveThePartialFile) {
    // The stall video keeps the download open long enough for the signal to arrive during it.
    FaultyService faulty({{.code = "Stall001", .title = "stalls", .videos = {"stall.mp4"}}});
    // Each signal gets a fresh run.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        Start({.args = {"download", "--host", faulty.Host(), "-k", faulty.ShareLink("Stall001")}});
        // The signal is sent only once a partial file exists, so it lands while the download is
        // writing.
        const bool partial = WaitUntil(
            [&] {
                for (const auto& entry : fs::directory_iterator(dir)) {
                    if (entry.path().filename().string().find(".part-") != std::string::npos) {
                        return true;
                    }
                }
                return false;
            },
            30s);
        EXPECT_TRUE(partial) << "no partial file appeared";
        ::kill(child, signal);
        // A run that does not end within the bound shows as status -1.
        const Ran run = Finish(test::Bound(2s));
        // The tool exits with 128 + the signal's number itself.
        EXPECT_EQ(run.status, 128 + signal) << run.err;
        // Empty: the partial file is gone and Finish removed the stream files.
        EXPECT_EQ(FilesInDir(), std::vector<std::string>{});
    }
}

// Each failure names what failed, in one line.
TEST_F(CommandLine, FailureMessages) {
    // A plain http server with a video; a download led to it by a redirect must never reach it.
    const test::TestServer plain([](const test::RecordedRequest&) {
        return test::Response{.headerLines = {"Content-Type: video/mp4"},
                              .body = test::SampleService::Video()};
    });
    // plainOrigin gives the "to-http" redirect this server's http address.
    FaultyService faulty(
        {
            {.code = "Page0001", .title = "page", .videos = {"page.mp4", "page2.mp4"}},
            {.code = "Empty001", .title = "empty", .videos = {"empty.mp4"}},
            {.code = "Deny0001", .title = "denied", .videos = {"status403.mp4"}},
            {.code = "Stall001", .title = "stalls", .videos = {"stall.mp4"}},
            {.code = "Down0001", .title = "downgraded", .videos = {"to-http.mp4"}},
        },
        plain.Origin());
    // A TLS server that accepts and never answers.
    const test::TestServer silent(
        [](const test::RecordedRequest&) { return test::Response{.stallAfter = 0}; },
        {.tls = true});
    // The port of a server that was made and then destroyed, so nothing listens on it.
    int deadPort = 0;
    {
        // A port that nothing listens on: bound, then closed.
        const test::TestServer gone([](const test::RecordedRequest&) { return test::Response{}; });
        deadPort = gone.Port();
    }
    const std::string sample = service.ShareLink(test::codes::kSample);
    // Like AtSample, for another host: the options follow the command word.
    const auto at = [](const std::string& host, std::vector<std::string> rest) {
        std::vector<std::string> args = {rest.front(), "--host", host, "-k"};
        args.insert(args.end(), rest.begin() + 1, rest.end());
        return args;
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;  // the one line on standard error
    };
    // Each case gives exactly one line on standard error, starting with the reason below.
    const std::vector<Case> cases = {
        {"no link", AtSample({"resolve", "复制这段话打开皮皮虾"}),
         "复制这段话打开皮皮虾: no link in the input"},
        {"a link of another site", AtSample({"resolve", "https://example.com/s/abcdef/"}),
         "https://example.com/s/abcdef/: not a link of the service 皮皮虾, so it was not asked"},
        {"a share code of 5 characters",
         AtSample({"resolve", "https://example.com/s/abcdef/ https://h5.pipix.com/s/abcde/"}),
         "https://h5.pipix.com/s/abcde/: a link of the service 皮皮虾 that is not a share link, "
         "so it was not asked"},
        {"a host name that does not resolve",
         at("no-such-host.invalid", {"resolve", "https://h5.pipix.com/s/abcdef/"}),
         "https://h5.pipix.com/s/abcdef/: the service could not be reached: the host name could "
         "not be resolved"},
        {"a port nothing listens on",
         at("127.0.0.1:" + std::to_string(deadPort), {"resolve", "https://h5.pipix.com/s/abcdef/"}),
         "https://h5.pipix.com/s/abcdef/: the service could not be reached: no connection could "
         "be made"},
        {"a certificate not trusted",
         {"resolve", "--host", service.Host(), sample},
         sample + ": the service could not be reached: the secure connection failed"},
        {"a service that never answers",
         at(silent.HostPort(), {"resolve", "--max-time", "1", "https://h5.pipix.com/s/abcdef/"}),
         "https://h5.pipix.com/s/abcdef/: the service could not be reached: the request timed out"},
        {"no video", AtSample({"resolve", service.ShareLink(test::codes::kError)}),
         service.ShareLink(test::codes::kError) +
             ": the service answered, but with no video or images for this link"},
        {"a download refused with a status",
         at(faulty.Host(), {"download", faulty.ShareLink("Deny0001")}),
         faulty.ShareLink("Deny0001") + ": the download failed: HTTP status 403"},
        {"a web page in place of the video",
         at(faulty.Host(), {"download", faulty.ShareLink("Page0001")}),
         faulty.ShareLink("Page0001") +
             ": the download failed: the answer is a web page or message, not the media "
             "(text/html; charset=utf-8)"},
        {"an empty answer", at(faulty.Host(), {"download", faulty.ShareLink("Empty001")}),
         faulty.ShareLink("Empty001") + ": the download failed: the answer was empty"},
        {"a download that stalls",
         at(faulty.Host(), {"download", "--max-time", "2", faulty.ShareLink("Stall001")}),
         faulty.ShareLink("Stall001") + ": the download timed out"},
        {"a download redirected from https to plain http",
         at(faulty.Host(), {"download", faulty.ShareLink("Down0001")}),
         faulty.ShareLink("Down0001") +
             ": the download failed: a redirect from https to plain http was refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The request count before the run shows whether a foreign link made any request.
        const size_t before = service.Requests().size();
        const auto started = std::chrono::steady_clock::now();
        const Ran run = Cli(c.args);
        // The longest wait by design is a --max-time of 2 s.
        EXPECT_LT(std::chrono::steady_clock::now() - started, test::Bound(2s, 2s));
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(Lines(run.err), 1) << run.err;
        // "tarvo-cli: " is 11 characters, so only the start is compared, and a line may say more
        // after the reason.
        EXPECT_EQ(run.err.substr(0, 11 + c.err.size()), "tarvo-cli: " + c.err) << run.err;
        // A link of another site, or one that is no share link, must not be asked of the service.
        if (std::string(c.name) == "a link of another site" ||
            std::string(c.name) == "a share code of 5 characters") {
            EXPECT_EQ(service.Requests().size(), before) << "a foreign link was asked";
        }
        EXPECT_EQ(FilesInDir(), std::vector<std::string>{}) << "a failed download left a file";
    }
    // The web page from the first address makes the tool try the second once.
    EXPECT_EQ(faulty.RequestsFor("/video/page2"), 1) << "the second address was not tried";
    // No request reached plain http: the redirect was refused before it was followed.
    EXPECT_EQ(plain.RequestCount(), 0u) << "a download was led down to plain http";
    // -v names where the redirect would have led.
    const Ran verbose = Cli(at(faulty.Host(), {"download", "-v", faulty.ShareLink("Down0001")}));
    EXPECT_EQ(verbose.status, 1);
    // The verbose line shows the request, where the redirect led, and the word "other".
    EXPECT_NE(verbose.err.find("download: GET " + faulty.Url("/video/to-http.mp4") + " -> " +
                               plain.Url("/video/ok.mp4") + " -> other, "),
              std::string::npos)
        << verbose.err;
}

// Without --max-time, a service that accepts and never answers still ends, and says so.
TEST_F(CommandLine, DefaultTimeOutEndsASilentService) {
    const test::TestServer silent(
        [](const test::RecordedRequest&) { return test::Response{.stallAfter = 0}; },
        {.tls = true});
    const auto started = std::chrono::steady_clock::now();
    // No --max-time, so the time-out of resolving by default is what ends it.
    const Ran run =
        Cli({"resolve", "--host", silent.HostPort(), "-k", "https://h5.pipix.com/s/abcdef/"});
    const auto took = std::chrono::steady_clock::now() - started;
    // A time-out is a failure of the input, status 1.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("timed out"), std::string::npos) << run.err;
    // The default --max-time of resolving is 20 s.
    EXPECT_LT(took, test::Bound(2s, 20s));
}

// The service's texts and the user's inputs reach the terminal escaped, one record of five
// lines per input.
TEST_F(CommandLine, ControlCharactersAreShownEscaped) {
    // The title holds a line end, an escape sequence and a bell, around Chinese text.
    FaultyService faulty(
        {{.code = "Escape01", .title = "一行\n二行\x1b[31m红\x07", .videos = {"ok.mp4"}}});
    const std::string link = faulty.ShareLink("Escape01");
    const Ran text = Cli({"resolve", "--host", faulty.Host(), "-k", link});
    EXPECT_EQ(text.status, 0) << text.err;
    // Five lines: the title's line end is escaped, not printed.
    EXPECT_EQ(Lines(text.out), 5) << text.out;
    EXPECT_NE(text.out.find("title: 一行\\n二行\\x1b[31m红\\x07\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("author: 作者\\x1b[2J\n"), std::string::npos) << text.out;
    const Ran json = Cli({"resolve", "--json", "--host", faulty.Host(), "-k", link});
    EXPECT_NE(json.out.find(R"("title":"一行\n二行\u001b[31m红\u0007")"), std::string::npos)
        << json.out;
    for (const Ran* run : {&text, &json}) {
        // Neither output holds a raw escape or bell byte.
        EXPECT_EQ(run->out.find_first_of("\x1b\x07"), std::string::npos);
    }
    // An input with no link; the message shows it shortened and escaped.
    const std::string hostile = "\x1b]0;owned\x07" + std::string(300, 'x');
    const Ran echoed = Cli({"resolve", "-k", hostile});
    EXPECT_EQ(echoed.status, 1);
    // The cut counts characters before escaping: the ten of the escape sequence plus 70 x's make
    // 80.
    EXPECT_EQ(echoed.err, "tarvo-cli: \\x1b]0;owned\\x07" + std::string(70, 'x') +
                              "...: no link in the input\n");
}

// Results are printed in input order as each is ready; lines of "-" are resolved as they
// arrive; a stop keeps what was printed.
TEST_F(CommandLine, ResultsStreamInInputOrder) {
    // Every answer waits 300 ms, so a result cannot come before a later line is read.
    const test::SampleService slow({.delay = 300ms});
    const std::string link = slow.ShareLink(test::codes::kSample);
    // "-" reads the inputs from standard input.
    const std::vector<std::string> args = {"resolve", "--json", "--host", slow.Host(), "-k", "-"};
    {
        SCOPED_TRACE("the first result does not wait for the next line");
        // Standard input is a pipe that stays open until Finish.
        Start({.args = args, .stdinPipe = true});
        Feed(link + "\n");
        // The first record appears while the pipe is still open.
        EXPECT_TRUE(WaitUntil([&] { return Lines(Output()) == 1; }, 60s)) << Output();
        // Still running: the tool waits for more input rather than ending.
        EXPECT_TRUE(Running());
        // A line with no link fails its input and makes the status 1.
        Feed("no link here\n");
        const Ran run = Finish(60s);
        EXPECT_EQ(run.status, 1);
        ASSERT_EQ(Lines(run.out), 2) << run.out;
        EXPECT_TRUE(run.out.starts_with("{\"link\":\"" + link + "\""));
        // The failure's JSON line has an empty link and title.
        EXPECT_NE(run.out.find("\n{\"link\":\"\",\"title\":\"\""), std::string::npos);
    }
    {
        SCOPED_TRACE("a fast failure waits for the slow input before it");
        // With two jobs, the failure of "no link" is ready long before the link's answer, yet
        // prints after it.
        const Ran run =
            Cli({"resolve", "--jobs", "2", "--host", slow.Host(), "-k", link, "no link"});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.starts_with("title: " + std::string(test::sample::kTitle))) << run.out;
        // Text records are separated by a blank line, and the failure's five lines come last.
        EXPECT_TRUE(run.out.ends_with("\n\ntitle: \nauthor: \nuser: \nurl1: \nurl2: \n"))
            << run.out;
    }
    {
        SCOPED_TRACE("Ctrl-C in a batch keeps what was printed");
        Start({.args = args, .stdinPipe = true});
        Feed(link + "\n");
        EXPECT_TRUE(WaitUntil([&] { return Lines(Output()) == 1; }, 60s)) << Output();
        // The output before the signal is what must stay.
        const std::string printed = Output();
        ::kill(child, SIGINT);
        // Standard input stays open: its end would end the batch too.
        const Ran run = Finish(test::Bound(2s), false);
        CloseInput();
        // 130 is 128 + SIGINT's 2.
        EXPECT_EQ(run.status, 130);
        EXPECT_EQ(run.out, printed);
        EXPECT_TRUE(run.out.ends_with("}\n"));
    }
}

// The argument forms, as the built program takes them.
TEST_F(CommandLine, ArgumentForms) {
    const std::string link = service.ShareLink(test::codes::kSample);
    {
        SCOPED_TRACE("-- lets an input begin with -");
        // After "--", "-x" is an input, which holds no link.
        const Ran run = Cli({"resolve", "--", "-x"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "tarvo-cli: -x: no link in the input\n");
    }
    {
        SCOPED_TRACE("--name=value");
        const Ran run = Cli({"resolve", "--host=" + service.Host(), "--jobs=2", "-k", link});
        EXPECT_EQ(run.status, 0) << run.err;
    }
    {
        SCOPED_TRACE("--version");
        const Ran run = Cli({"--version"});
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.out.starts_with("tarvo-cli ")) << run.out;
        EXPECT_EQ(Lines(run.out), 1);
    }
    {
        SCOPED_TRACE("a usage error is its reason and a pointer to the help");
        const Ran run = Cli({"resolve", "--bogus", "x"});
        // A usage error exits 2 and prints nothing on standard output.
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "tarvo-cli: unknown option \"--bogus\"\ntry 'tarvo-cli --help'\n");
    }
    {
        SCOPED_TRACE("--help lists the exit codes");
        const Ran run = Cli({"--help"});
        EXPECT_EQ(run.status, 0);
        // 129, 130 and 143 are 128 + SIGHUP, SIGINT and SIGTERM.
        for (const char* text :
             {"--version", "--no-clobber", "--proxy", "--max-time", "129, 130, 143"}) {
            EXPECT_NE(run.out.find(text), std::string::npos) << text;
        }
    }
    {
        SCOPED_TRACE("download takes several inputs, each into its own file");
        fs::create_directory(dir / "d");
        // -o names a folder, so each input is saved under its own default name in it.
        const Ran run =
            Cli(AtSample({"download", "-o", "d", link, service.ShareLink(test::codes::kOneUrl)}));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Lines(run.out), 2) << run.out;
        int files = 0;
        for (const auto& entry : fs::directory_iterator(dir / "d")) {
            EXPECT_EQ(Read(entry.path()), test::SampleService::Video());
            ++files;
        }
        EXPECT_EQ(files, 2);
    }
    {
        SCOPED_TRACE("one file for several inputs is refused before anything is asked");
        const size_t before = service.Requests().size();
        // The same file for two inputs is a usage error found before any request.
        const Ran run = Cli(AtSample({"download", "-o", "clip.mp4", link, link}));
        EXPECT_EQ(run.status, 2);
        // Not one request was made.
        EXPECT_EQ(service.Requests().size(), before);
    }
}

// -v tells each request; -q and a non-terminal show nothing but errors; on a terminal the
// progress line ends on the finished state.
TEST_F(CommandLine, VerboseQuietAndProgress) {
    const std::string link = service.ShareLink(test::codes::kSample);
    {
        SCOPED_TRACE("verbose");
        const Ran run = Cli(AtSample({"download", "-v", "-o", "clip.mp4", link}));
        EXPECT_EQ(run.status, 0) << run.err;
        // One line per request: what it was for, the address, the status and the time.
        EXPECT_TRUE(run.err.starts_with("tarvo-cli: share link: GET " + link + " -> 302, "))
            << run.err;
        EXPECT_NE(
            run.err.find("tarvo-cli: detail: GET " + service.Origin() + "/bds/webapi/item/detail/"),
            std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("tarvo-cli: download: GET " + service.Origin() + "/video/"),
                  std::string::npos)
            << run.err;
        std::istringstream lines(run.err);
        int requests = 0;
        // Every line of standard error is a request line ending in its time in seconds.
        for (std::string line; std::getline(lines, line); ++requests) {
            EXPECT_NE(line.find(": GET https://"), std::string::npos) << line;
            EXPECT_TRUE(line.ends_with(" s")) << line;
        }
        // The service is a fixture member, made anew for each test, so its requests are only this
        // test's, and this block runs first.
        EXPECT_EQ(static_cast<size_t>(requests), service.Requests().size());
    }
    {
        SCOPED_TRACE("progress on a terminal");
        const Ran run = Cli(
            Launch{.args = AtSample({"download", "-o", "clip.mp4", link}), .stderrTerminal = true});
        EXPECT_EQ(run.status, 0) << run.err;
        // The terminal turns the final line end into "\r\n".
        ASSERT_TRUE(run.err.ends_with("\r\n")) << run.err;
        // The two characters of "\r\n" are dropped before looking for the last frame.
        const std::string frames = run.err.substr(0, run.err.size() - 2);
        // The last frame is what follows the last '\r'.
        const std::string last = frames.substr(frames.rfind('\r') + 1);
        EXPECT_TRUE(last.starts_with(" 100%  0.5 MB of 0.5 MB  ")) << last;
    }
    {
        SCOPED_TRACE("quiet on a terminal");
        // -q silences the progress even on a terminal.
        const Ran run = Cli(Launch{.args = AtSample({"download", "-q", "-o", "clip.mp4", link}),
                                   .stderrTerminal = true});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
    }
}

// The proxy and certificate settings reach resolving and downloading alike; downloads look
// like a browser's.
TEST_F(CommandLine, NetworkSettingsApplyToEveryRequest) {
    const std::string link = service.ShareLink(test::codes::kSample);
    const std::string& video = test::SampleService::Video();
    struct Case {
        const char* name;
        bool option;  // --proxy, else https_proxy
    };
    // The same check with the proxy given by option and by environment.
    for (const Case& c : {Case{"--proxy", true}, Case{"https_proxy", false}}) {
        SCOPED_TRACE(c.name);
        // The proxy records each CONNECT's target as a request.
        const test::ConnectProxy proxy;
        const std::string url = "http://" + proxy.HostPort();
        Launch launch{.args = AtSample({"download", "-o", "clip.mp4", link})};
        if (c.option) {
            launch.args.insert(launch.args.begin() + 1, {"--proxy", url});
        } else {
            launch.env = {"https_proxy=" + url};
        }
        // The connection count before the run lets the test count only this run's connections.
        const int connections = service.ConnectionCount();
        const Ran run = Cli(launch);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Read(dir / "clip.mp4"), video);
        // Every connection the service saw came through the proxy: those of resolving and
        // the download's own.
        EXPECT_GE(proxy.Requests().size(), 2u);
        // Every connection the service saw in this run came through the proxy.
        EXPECT_EQ(static_cast<size_t>(service.ConnectionCount() - connections),
                  proxy.Requests().size());
        // Each tunnel was opened to the service's own host and port.
        for (const test::RecordedRequest& r : proxy.Requests()) EXPECT_EQ(r.target, service.Host());
        // Removed, so the second case writes its file anew.
        fs::remove(dir / "clip.mp4");
    }
    {
        SCOPED_TRACE("no_proxy");
        const test::ConnectProxy proxy;
        const Ran run =
            Cli(Launch{.args = AtSample({"resolve", link}),
                       .env = {"https_proxy=http://" + proxy.HostPort(), "no_proxy=127.0.0.1"}});
        EXPECT_EQ(run.status, 0) << run.err;
        // The proxy saw nothing.
        EXPECT_TRUE(proxy.Requests().empty());
    }
    {
        SCOPED_TRACE("the service's certificate trusted by --cacert or TARVO_CA_FILE");
        const test::CertificateFile certificate(service.CertificatePem());
        const std::vector<std::string> plain = {"resolve", "--host", service.Host(), link};
        Launch byOption{.args = plain};
        byOption.args.insert(byOption.args.begin() + 1, {"--cacert", certificate.Path()});
        // Both ways of naming the certificate make the run succeed without -k.
        for (const Launch& launch :
             {byOption, Launch{.args = plain, .env = {"TARVO_CA_FILE=" + certificate.Path()}}}) {
            const Ran run = Cli(launch);
            EXPECT_EQ(run.status, 0) << run.err;
        }
        // A certificate file that cannot be read is a usage error, exit 2, with a pointer to the
        // help.
        const Ran missing = Cli({"resolve", "--cacert", "missing.pem", link});
        EXPECT_EQ(missing.status, 2);
        EXPECT_EQ(missing.err,
                  "tarvo-cli: cannot read the certificate file missing.pem: No such file or "
                  "directory\ntry 'tarvo-cli --help'\n");
    }
    // Every request of this test, for both downloads.
    const std::vector<test::RecordedRequest> requests = service.Requests();
    int videos = 0;
    for (const test::RecordedRequest& r : requests) {
        if (!r.target.starts_with("/video/")) continue;
        ++videos;
        // Downloads send a browser's user agent.
        EXPECT_TRUE(r.Header("User-Agent").starts_with("Mozilla/5.0 ")) << r.Header("User-Agent");
        EXPECT_EQ(r.HeaderCount("Referer"), 0);
    }
    // Two video requests: one per proxy case; the no_proxy and certificate runs only resolve.
    EXPECT_EQ(videos, 2);
}

// A video of today: the comment APIs' clean copy first, the page's marked copy after it,
// each with its expiry; the title from content, else the page's title.
TEST_F(CommandLine, TodaysVideoGivesTheCleanCopyFirst) {
    struct Row {
        const char* name;
        std::string_view code;
        std::string title;
        std::string route;
        std::vector<std::pair<std::string, bool>> videos;  // file name, watermarked
        std::vector<std::string> routes;
    };
    // Each row gives the expected title, chosen route, video files in order with their flag, and
    // the routes tried.
    const Row rows[] = {
        {"a work with comments",
         test::codes::kToday,
         std::string(test::today::kTitle),
         "app-api",
         {{"clean1.mp4", false}, {"clean2.mp4", false}, {"page1.mp4", true}, {"page2.mp4", true}},
         {"page", "app-api", "h5-api"}},
        {"a work without comments: the marked copy, flagged",
         test::codes::kTodayNoComments,
         std::string(test::today::kTitle),
         "page",
         {{"page1.mp4", true}, {"page2.mp4", true}},
         {"page"}},
        {"empty content: the page's title, not the share phrase",
         test::codes::kTodayNoContent,
         std::string(test::today::kNoContentTitle),
         "page",
         {{"page1.mp4", true}, {"page2.mp4", true}},
         {"page"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // JSON output is one line, parsed whole.
        const Ran ran = Cli(AtSample({"resolve", "--json", service.ShareLink(row.code)}));
        ASSERT_EQ(ran.status, 0) << ran.err;
        // parse throws on anything but one JSON value, which fails the test.
        const nlohmann::json json = nlohmann::json::parse(ran.out);
        EXPECT_EQ(json["title"], row.title);
        EXPECT_EQ(json["route"], row.route);
        EXPECT_EQ(json["routes"], row.routes);
        std::vector<std::pair<std::string, bool>> videos;
        for (const auto& video : json["videos"]) {
            const std::string url = video["url"];
            // The query is cut off, then the last part of the path is the file name.
            const std::string path = url.substr(0, url.find('?'));
            // The flag must be a boolean here; a null would throw.
            videos.emplace_back(path.substr(path.rfind('/') + 1), video["watermarked"]);
            EXPECT_TRUE(video["expires"].is_number_integer()) << video.dump();
        }
        EXPECT_EQ(videos, row.videos);
        // url1 is always the first video, the clean one when there is one.
        EXPECT_EQ(json["url1"], json["videos"][0]["url"]);
    }
}

// An address that has expired, or that answers 403, sends tarvo-cli back to the service
// once, and the fresh clean copy is saved.
TEST_F(CommandLine, AStaleAddressIsResolvedAgainOnce) {
    struct Row {
        const char* name;
        std::string_view code;
        std::string said;
    };
    // The two ways an address goes stale, and what -v says of each.
    const Row rows[] = {
        {"expired", test::codes::kTodayExpired, "the addresses have expired"},
        {"refused", test::codes::kTodayRefused, "the address answered HTTP status 403"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string link = service.ShareLink(row.code);
        const size_t before = service.Requests().size();
        // -v makes the tool say why it asked the service again.
        const Ran ran = Cli(AtSample({"download", "-v", "-o", "fresh.mp4", link}));
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ran.out, "fresh.mp4\n");
        EXPECT_EQ(Read(dir / "fresh.mp4"), test::SampleService::Video());
        EXPECT_NE(ran.err.find(row.said + "; asking the service again"), std::string::npos)
            << ran.err;
        int shareRequests = 0;
        std::string saved;
        const auto requests = service.Requests();
        // Only this run's requests, from the count taken before it.
        for (size_t i = before; i < requests.size(); ++i) {
            shareRequests += requests[i].target.starts_with("/s/");
            // The last video request is the one whose copy was saved.
            if (requests[i].target.find("/video/") != std::string::npos) saved = requests[i].target;
        }
        // Two share requests: the first resolution and exactly one more.
        EXPECT_EQ(shareRequests, 2) << "asked once again, no more";
        // The fresh resolution gives the clean copy first, and it is saved.
        EXPECT_NE(saved.find("/clean1.mp4"), std::string::npos) << saved;
    }
}

// An image post saves every picture, each into its own numbered file.
TEST_F(CommandLine, ImagePostSavesEveryPicture) {
    const std::string link = service.ShareLink(test::codes::kTodayImages);
    // -o with a name for an image post numbers each picture before the extension.
    const Ran named = Cli(AtSample({"download", "-o", "cat.jpeg", link}));
    EXPECT_EQ(named.status, 0) << named.err;
    // Three pictures: cat-1, cat-2, cat-3.
    EXPECT_EQ(named.out, "cat-1.jpeg\ncat-2.jpeg\ncat-3.jpeg\n");
    for (const char* name : {"cat-1.jpeg", "cat-2.jpeg", "cat-3.jpeg"}) {
        EXPECT_EQ(Read(dir / name), test::SampleService::Image()) << name;
    }
    resolve::Work work;
    work.title = std::string(test::today::kImageTitle);
    work.itemId = std::string(test::today::kImageItemId);
    const std::string base = save::DefaultFileName(work, ".jpeg");
    // Without -o, the default name is numbered the same way.
    const Ran defaulted = Cli(AtSample({"download", link}));
    EXPECT_EQ(defaulted.status, 0) << defaulted.err;
    EXPECT_EQ(defaulted.out, NumberedName(base, 1) + "\n" + NumberedName(base, 2) + "\n" +
                                 NumberedName(base, 3) + "\n");
}

// -a reads inputs from files and from a pipe as they arrive, skipping blank lines and the
// comments "#" and ";"; its inputs follow those of the command line.
TEST_F(CommandLine, BatchFilesSkipCommentsAndReadPipesAsLinesArrive) {
    const std::string today = service.ShareLink(test::codes::kToday);
    const std::string images = service.ShareLink(test::codes::kTodayImages);
    // The file holds a "#" comment, a blank line, a ";" comment with "\r\n", an input with "\r\n",
    // a commented link, and a last link with no line end.
    std::ofstream(dir / "links.txt") << "# my links\n\n  ; not this\r\n"
                                     << images << "\r\n#" << today << "\n"
                                     << today;
    // The command line's input comes first, so autonumber gives it 1; the file's follow, 2 and 3.
    const Ran file = Cli(AtSample({"resolve", "--print", "%(autonumber)d %(id)s", "-a", "links.txt",
                                   service.ShareLink(test::codes::kSample)}));
    EXPECT_EQ(file.status, 0) << file.err;
    // The last line, though it has no line end, is still read; the commented link is not.
    EXPECT_EQ(file.out, "1 " + std::string(test::sample::kItemId) + "\n2 " +
                            std::string(test::today::kImageItemId) + "\n3 " +
                            std::string(test::today::kVideoItemId) + "\n");

    // "-a -" reads inputs from standard input.
    Start({.args = AtSample({"resolve", "--print", "%(id)s", "-a", "-"}), .stdinPipe = true});
    Feed("# first\n" + today + "\n");
    EXPECT_TRUE(WaitUntil([&] { return Lines(Output()) == 1; }, test::Bound(20s)))
        << "a line of the pipe waits for the pipe's end";
    // A ";" comment, then a second link; Finish then closes the pipe.
    Feed(";\n" + images + "\n");
    const Ran piped = Finish(test::Bound(30s));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, std::string(test::today::kVideoItemId) + "\n" +
                             std::string(test::today::kImageItemId) + "\n");

    // A batch file that cannot be read is a usage error, exit 2.
    const Ran missing = Cli(AtSample({"resolve", "-a", "none.txt"}));
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot read the batch file none.txt: No such file"),
              std::string::npos)
        << missing.err;
}

// -o with fields names each file from its work, in folders made as needed under -P; a name
// that two works of one run share is saved twice, the second numbered; --restrict-filenames
// keeps values to ASCII; a template that is not valid is a usage error.
TEST_F(CommandLine, NameTemplatesMakeFoldersAndNeverShareAFile) {
    const std::string today = service.ShareLink(test::codes::kToday);
    const std::string images = service.ShareLink(test::codes::kTodayImages);
    // -P is the folder under which every templated name is made, with its parents.
    const std::string folder = "saved/here/";
    // The template gives author's folder, "clean" for watermarked, the id, and "%%" as one "%".
    const std::string video = folder + std::string(test::today::kAuthor) + "/clean " +
                              std::string(test::today::kVideoItemId) + " 100%";
    const std::string pictures = folder + std::string(test::today::kImageAuthor) + "/unknown " +
                                 std::string(test::today::kImageItemId) + " 100%";
    // The same video twice and one image post, in one run.
    const Ran ran =
        Cli(AtSample({"download", "-P", "saved/here", "-o",
                      "%(author)s/%(watermarked)s %(id)s 100%%.%(ext)s", today, today, images}));
    EXPECT_EQ(ran.status, 0) << ran.err;
    // The second copy of the same name gets "-2"; the pictures are numbered 1 to 3.
    EXPECT_EQ(ran.out, video + ".mp4\n" + video + "-2.mp4\n" + pictures + "-1.jpeg\n" + pictures +
                           "-2.jpeg\n" + pictures + "-3.jpeg\n");
    for (const std::string& name : {video + ".mp4", video + "-2.mp4"}) {
        EXPECT_EQ(Read(dir / name), test::SampleService::Video()) << name;
    }
    EXPECT_EQ(Read(dir / (pictures + "-3.jpeg")), test::SampleService::Image());

    // %(autonumber)03d gives 001 and 002 as folder names.
    const Ran restricted =
        Cli(AtSample({"download", "--restrict-filenames", "-o",
                      "%(autonumber)03d/%(title)s-%(n)02d.%(ext)s", today, images}));
    EXPECT_EQ(restricted.status, 0) << restricted.err;
    // With nothing ASCII left, the title shows as "video"; %(n)02d is "NA" for a video and 01 to
    // 03 for pictures.
    EXPECT_EQ(restricted.out, "001/" + std::string("video-NA.mp4\n") +
                                  "002/video-01.jpeg\n002/video-02.jpeg\n002/video-03.jpeg\n")
        << "Chinese titles keep nothing in ASCII";
    EXPECT_EQ(Read(dir / "002/video-02.jpeg"), test::SampleService::Image());

    const size_t before = service.Requests().size();
    // An unknown field is a usage error, exit 2, found before any request.
    const Ran bad = Cli(AtSample({"download", "-o", "%(title)s.%(format)s", today}));
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("unknown field \"format\""), std::string::npos) << bad.err;
    EXPECT_EQ(service.Requests().size(), before) << "nothing asked";
}

// The print family replaces saving: -s prints the text lines, -j the JSON line, --print a
// line of its own; and the commands of --print-command, run by a POSIX shell, save the very
// bytes, under the names download gives, with the headers tarvo-cli sends.
TEST_F(CommandLine, PrintFamilyDownloadsNothingAndItsCommandsSaveTheSameBytes) {
    const std::string today = service.ShareLink(test::codes::kToday);
    const std::string images = service.ShareLink(test::codes::kTodayImages);
    // -s prints the text record and saves nothing.
    const Ran simulated = Cli(AtSample({"download", "-s", today}));
    EXPECT_EQ(simulated.status, 0) << simulated.err;
    EXPECT_TRUE(simulated.out.starts_with("title: " + std::string(test::today::kTitle) + "\n"))
        << simulated.out;
    const Ran json = Cli(AtSample({"download", "-j", today}));
    EXPECT_EQ(json.status, 0) << json.err;
    const nlohmann::json record = nlohmann::json::parse(json.out);
    // Each --print gives its own line, in the order given.
    const Ran printed = Cli(AtSample(
        {"download", "--print", "%(url)s", "--print", "%(title)s|%(watermarked)s", today}));
    EXPECT_EQ(printed.status, 0) << printed.err;
    // Each resolution gives the address anew, an hour from its answer: compare it without
    // its expiry.
    const auto withoutExpiry = [](std::string text) {
        // Each address has an 8-character part before "/video/"; it is replaced by "EXPIRY", so
        // two resolutions compare equal.
        constexpr std::string_view kVideo = "/video/";
        for (size_t at = text.find(kVideo); at != std::string::npos;
             at = text.find(kVideo, at + 1)) {
            // Only a part that starts right after a '/' is replaced.
            if (at < 9 || text[at - 9] != '/') continue;
            // The 8 characters become 6: ".../abcdefgh/video/x" reads ".../EXPIRY/video/x".
            text.replace(at - 8, 8, "EXPIRY");
            // The text got 2 characters shorter, so "/video/" moved back by 2; the next search
            // starts just past it.
            at -= 2;
        }
        return text;
    };
    EXPECT_EQ(withoutExpiry(printed.out),
              withoutExpiry(record["url1"].get<std::string>() + "\n" +
                            std::string(test::today::kTitle) + "|clean\n"));
    // The print family asked for no video.
    EXPECT_EQ(VideoRequests(), 0) << "nothing downloaded";
    EXPECT_EQ(FilesInDir(), std::vector<std::string>{}) << "no file";

    const test::CertificateFile certificate(service.CertificatePem());
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> files;
        const std::string* bytes;
    };
    // The name holds a space, a quote, $HOME, backticks, double quotes and a field, each of which
    // a shell would treat specially if the commands quoted it badly.
    const std::string hostile = "sub dir/it's $HOME `id` \"%(id)s\"";
    // The field is filled with the item id; the rest stays as written.
    const std::string videoName =
        "sub dir/it's $HOME `id` \"" + std::string(test::today::kVideoItemId) + "\".mp4";
    // One row trusts the service by --cacert, the other by -k, for video and for images.
    const Row rows[] = {
        {"curl, trusting the service's certificate, into a hostile name",
         {"download", "--host", service.Host(), "--cacert", certificate.Path(), "--print-command",
          "curl", "-o", hostile + ".%(ext)s", today},
         {videoName},
         &test::SampleService::Video()},
        {"wget with -k, every picture",
         {"resolve", "--host", service.Host(), "-k", "--print-command", "wget", images},
         {NumberedName(SampleImageName(), 1), NumberedName(SampleImageName(), 2),
          NumberedName(SampleImageName(), 3)},
         &test::SampleService::Image()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The commands are printed, not run, by the tool.
        const Ran commands = Cli(row.args);
        ASSERT_EQ(commands.status, 0) << commands.err;
        // One command line per file to save.
        EXPECT_EQ(Lines(commands.out), static_cast<int>(row.files.size())) << commands.out;
        // The printed commands become a script for sh.
        std::ofstream(dir / "commands.sh") << commands.out;
        const size_t before = service.Requests().size();
        // A clean environment: no proxy, and no ~/.curlrc or ~/.wgetrc of the user's.
        const std::string script = "cd " + Quote(dir.string()) +
                                   " && env -i PATH=/usr/bin:/bin HOME=" + Quote(dir.string()) +
                                   " sh commands.sh 2>/dev/null";
        // Each command must succeed; the script's output is shown if not.
        ASSERT_EQ(std::system(script.c_str()), 0) << commands.out;
        for (const std::string& file : row.files) {
            EXPECT_EQ(Read(dir / file), *row.bytes) << file;
        }
        const auto requests = service.Requests();
        // Exactly one request per file, made by the commands, not the tool.
        ASSERT_EQ(requests.size(), before + row.files.size());
        for (size_t i = before; i < requests.size(); ++i) {
            // The commands send the same user agent as the tool and no Referer.
            EXPECT_EQ(requests[i].Header("User-Agent"), net::kBrowserUserAgent);
            EXPECT_EQ(requests[i].Header("Referer"), "");
        }
        fs::remove(dir / "commands.sh");
    }
}

// A work in the download archive is not downloaded again, and says so with -v; two runs
// that share the archive at once leave one whole line per work.
TEST_F(CommandLine, DownloadArchiveSavesEachWorkOnce) {
    // A video, an image post and another video.
    const std::vector<std::string> links = {service.ShareLink(test::codes::kToday),
                                            service.ShareLink(test::codes::kTodayImages),
                                            service.ShareLink(test::codes::kSample)};
    // One archive line per work: a fixed word and its item id.
    const std::string lines = "pipix " + std::string(test::today::kVideoItemId) + "\npipix " +
                              std::string(test::today::kImageItemId) + "\npipix " +
                              std::string(test::sample::kItemId) + "\n";
    // -P "one" keeps this run's files in their own folder.
    std::vector<std::string> args = {"download", "--download-archive", "done.txt", "-P", "one"};
    args.insert(args.end(), links.begin(), links.end());
    // The first run saves every work and records each.
    const Ran first = Cli(AtSample(args));
    EXPECT_EQ(first.status, 0) << first.err;
    // Five lines: a video, three pictures, and a video.
    EXPECT_EQ(Lines(first.out), 5) << "a video, three pictures and a video";
    EXPECT_EQ(Read(dir / "done.txt"), lines);
    const int videos = VideoRequests();

    // The second run repeats with -v, so the skip is said.
    args.push_back("-v");
    const Ran again = Cli(AtSample(args));
    EXPECT_EQ(again.status, 0) << again.err;
    // Nothing saved, so nothing printed.
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(VideoRequests(), videos) << "nothing downloaded again";
    EXPECT_NE(again.err.find("the work " + std::string(test::today::kImageItemId) +
                             " is in the download archive; skipped"),
              std::string::npos)
        << again.err;
    // The archive gained no line.
    EXPECT_EQ(Read(dir / "done.txt"), lines);

    // Two runs at once, each into a folder of its own, share one archive.
    const std::string script = "cd " + Quote(dir.string()) + " && for d in a b; do " +
                               Quote(TARVO_CLI) + " download --host " + service.Host() +
                               " -k -q --download-archive shared.txt -P \"$d\" " + Quote(links[0]) +
                               " " + Quote(links[1]) + " " + Quote(links[2]) +
                               " >/dev/null & done; wait";
    // std::system passes on the test's environment, so the proxy variables are unset here.
    ASSERT_EQ(std::system(("env -u https_proxy -u http_proxy -u HTTPS_PROXY -u HTTP_PROXY sh -c " +
                           Quote(script))
                              .c_str()),
              0);
    // Reads the archive both runs shared.
    std::istringstream shared(Read(dir / "shared.txt"));
    std::vector<std::string> entries;
    for (std::string line; std::getline(shared, line);) entries.push_back(line);
    // The two runs write in any order; sorting makes the lists comparable.
    std::sort(entries.begin(), entries.end());
    std::istringstream expected(lines);
    std::vector<std::string> wanted;
    for (std::string line; std::getline(expected, line);) wanted.push_back(line);
    std::sort(wanted.begin(), wanted.end());
    // Each work once in all, each line whole.
    EXPECT_EQ(entries, wanted) << "whole lines, each work once";
}

// The user's config file, found through XDG_CONFIG_HOME or HOME, and --config's, with the
// command line winning; --ignore-config leaves the user's aside; a bad line is a usage error
// that names its file and line.
TEST_F(CommandLine, ConfigFilesGiveOptionsThatTheCommandLineOverrides) {
    // Config is found under $HOME/.config/tarvo only when HOME is set by the launch.
    const std::string link = service.ShareLink(test::codes::kToday);
    // The folder under HOME that is searched.
    fs::create_directories(dir / "home/.config/tarvo");
    // The file holds a comment line, --host, -k, a quoted --print with a trailing comment, and a
    // download-only -o.
    std::ofstream(dir / "home/.config/tarvo/config")
        << "# tarvo-cli, my way\n--host " << service.Host() << "\n-k\n"
        << "--print '%(id)s %(title)s' # one line a work\n-o \"by id/%(id)s.%(ext)s\"\n";
    const std::string id(test::today::kVideoItemId);
    const std::string title(test::today::kTitle);
    // With HOME set, Start adds no XDG_CONFIG_HOME, so the file under HOME is found.
    const Ran home = Cli({.args = {"resolve", link}, .env = {"HOME=" + (dir / "home").string()}});
    EXPECT_EQ(home.status, 0) << home.err;
    // resolve sets -o aside and prints the --print line.
    EXPECT_EQ(home.out, id + " " + title + "\n");

    // XDG_CONFIG_HOME comes before HOME; -o of a config file, a file of --config after it.
    fs::create_directories(dir / "xdg/tarvo");
    std::ofstream(dir / "xdg/tarvo/config")
        << "--host " << service.Host() << "\n-k\n-o \"by id/%(id)s.%(ext)s\"\n";
    // No HOME in the launch, so Start's XDG_CONFIG_HOME, the "xdg" folder, is read.
    const Ran saved = Cli({"download", "-q", link});
    EXPECT_EQ(saved.status, 0) << saved.err;
    // -o from the config file names the saved file.
    EXPECT_EQ(saved.out, "by id/" + id + ".mp4\n");
    EXPECT_EQ(Read(dir / ("by id/" + id + ".mp4")), test::SampleService::Video());
    std::ofstream(dir / "extra") << "--print=\"%(route)s\"\n";
    // --config's file is read after the user's and before the command line.
    const Ran added = Cli({"download", "--config", "extra", "--print", "%(id)s", link});
    EXPECT_EQ(added.status, 0) << added.err;
    // Both --print lines: the config's first, then the command line's.
    EXPECT_EQ(added.out, "app-api\n" + id + "\n") << "both, the command line's last";
    // The command line's -o replaces the config's.
    const Ran overridden = Cli({"download", "-q", "-o", "mine.mp4", link});
    EXPECT_EQ(overridden.out, "mine.mp4\n");

    // With the config set aside, --host and -k must be given here.
    const Ran ignored = Cli({"resolve", "--ignore-config", "--host", service.Host(), "-k",
                             "--print", "%(author)s", link});
    EXPECT_EQ(ignored.status, 0) << ignored.err;
    EXPECT_EQ(ignored.out, std::string(test::today::kAuthor) + "\n");

    std::ofstream(dir / "xdg/tarvo/config", std::ios::app) << "\n--jobs \"4\n";  // line 5
    const Ran bad = Cli({"resolve", link});
    // A bad config line is a usage error, exit 2, naming the file's full path and its line.
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find((dir / "xdg/tarvo/config").string() + ":5: a \" is not closed"),
              std::string::npos)
        << bad.err;
}

// doctor names the route that broke, in its steps and in the block for a bug report, which
// holds nothing of the user's; exit 0 only when the link reaches a clean copy.
TEST_F(CommandLine, DoctorNamesTheBrokenRoute) {
    const test::CertificateFile certificate(service.CertificatePem());
    struct Row {
        const char* name;
        std::string_view code;
        int status;
        std::vector<std::string> said;
    };
    // Each row gives the expected status and the texts that must appear in the steps.
    const Row rows[] = {
        {"a page without data: the page route is empty, the app API has the clean copy",
         test::codes::kTodayChallenge,
         0,
         {"2. share link -> id\n    GET " + service.ShareLink(test::codes::kTodayChallenge) +
              " -> 302, ",
          "3. route page\n    GET " + service.Url("/ppx/item/"), "route page: empty\n",
          "route app-api: answered (title ", "result: the clean copy, from app-api\n"}},
        {"no comments: both APIs empty, only the marked copy",
         test::codes::kTodayNoComments,
         1,
         {"route page: answered (title \"" + std::string(test::today::kTitle) +
              "\", 0 clean, 2 marked, 0 images)\n",
          "route app-api: empty\n", "route h5-api: empty\n",
          "result: only a copy with the watermark or of unknown state, from page\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The link sits inside other words, as in a shared message; doctor finds it.
        const Ran ran = Cli({"doctor", "--host", service.Host(), "--cacert", certificate.Path(),
                             "分享 " + service.ShareLink(row.code) + " 快来看"});
        // 0 only when a clean copy was reached; 1 when only the marked copy was.
        EXPECT_EQ(ran.status, row.status) << ran.err;
        for (const std::string& said : row.said) {
            EXPECT_NE(ran.out.find(said), std::string::npos) << said << "\n" << ran.out;
        }
        // The block for a bug report starts here; what follows is checked for the user's paths.
        const size_t block = ran.out.find("--- tarvo-cli doctor: paste from here");
        ASSERT_NE(block, std::string::npos) << ran.out;
        const std::string report = ran.out.substr(block);
        EXPECT_NE(report.find("version: tarvo-cli "), std::string::npos);
        // The route table is listed in the report.
        EXPECT_NE(report.find("route table: [page app-api h5-api] [detail]\n"), std::string::npos);
        EXPECT_NE(report.find("link: share code " + std::string(row.code) + "\n"),
                  std::string::npos);
        // Neither the certificate's path nor the test folder appears in the report or in any
        // output.
        EXPECT_EQ(report.find(certificate.Path()), std::string::npos) << "no path of the user's";
        EXPECT_EQ(report.find(dir.string()), std::string::npos);
        EXPECT_EQ(ran.out.find(certificate.Path()), std::string::npos);
    }
    // doctor takes exactly one input; two is a usage error.
    const Ran two = Cli(AtSample({"doctor", "a", "b"}));
    EXPECT_EQ(two.status, 2);
}

// --newline prints the progress as whole lines, even when standard error is no terminal.
TEST_F(CommandLine, NewlineProgressIsOneLinePerUpdate) {
    // Standard error is a file here, no terminal, yet --newline still prints progress.
    const Ran ran = Cli(
        AtSample({"download", "--newline", "-o", "v.mp4", service.ShareLink(test::codes::kToday)}));
    EXPECT_EQ(ran.status, 0) << ran.err;
    // No '\r': each update is its own line.
    EXPECT_EQ(ran.err.find('\r'), std::string::npos) << ran.err;
    ASSERT_TRUE(ran.err.ends_with("\n")) << ran.err;
    const size_t lastLine = ran.err.rfind('\n', ran.err.size() - 2) + 1;  // 0 when the only one
    // The size printed in the last line is the whole video's.
    const std::string size = Megabytes(test::SampleService::Video().size());
    EXPECT_TRUE(ran.err.substr(lastLine).starts_with(" 100%  " + size + " of " + size + "  "))
        << ran.err;
    // -q silences the progress lines too.
    const Ran quiet = Cli(AtSample(
        {"download", "--newline", "-q", "-o", "w.mp4", service.ShareLink(test::codes::kToday)}));
    EXPECT_EQ(quiet.err, "");
}

// A hostile service host makes an input fail with one clear line and exit status 1, never a
// crash or a hang.
// A service that answers the share link and then stalls, or trickles, on every route ends
// one link by its limit, not by the sum of every request's own; a host that timed out is
// not asked again for that link.
TEST_F(CommandLine, AStalledServiceEndsOneLinkWithinItsLimit) {
    // Both kinds of stall are tried, each on a fresh service.
    for (const test::Hostility hostility :
         {test::Hostility::kStallingRoutes, test::Hostility::kTricklingRoutes}) {
        SCOPED_TRACE(static_cast<int>(hostility));
        const test::HostileService hostile(hostility);
        const auto started = std::chrono::steady_clock::now();
        // --link-timeout 2 ends the link long before --max-time's 20 s.
        const Ran run = Cli({"resolve", "--host", hostile.Host(), "-k", "--link-timeout", "2",
                             "--max-time", "20", hostile.ShareLink()});
        // The time check shows the link's limit, not the request's own, ended it.
        EXPECT_LT(std::chrono::steady_clock::now() - started, test::Bound(2s, 2s));
        EXPECT_EQ(run.status, 1);
        // The message names the link's limit.
        EXPECT_NE(run.err.find("the link's time limit of 2 s ran out"), std::string::npos)
            << run.err;
        // The share link and the three routes at once; the detail endpoints, on the same
        // host, are not asked.
        EXPECT_EQ(hostile.RequestCount(), 4u);
    }
}

TEST_F(CommandLine, HostileServiceGivesExitOneAndAClearMessage) {
    using test::Hostility;
    // Each kind of hostile answer gets a fresh service and a fresh run.
    for (const Hostility hostility :
         {Hostility::kByteAtATime, Hostility::kResetHalfWay, Hostility::kRedirectLoop,
          Hostility::kRedirectToDeadPort, Hostility::kHugeHeader, Hostility::kHugeBody,
          Hostility::kScriptString, Hostility::kEndlessAllocation, Hostility::kBadBytes,
          Hostility::kZeroByteEarly}) {
        SCOPED_TRACE(static_cast<int>(hostility));
        const test::HostileService hostile(hostility);
        // A long link: the routes themselves meet the hostile answers.
        const std::string link = "https://" + hostile.Host() + "/item/7301234567890123456";
        const auto started = std::chrono::steady_clock::now();
        // --json gives one line on standard output, success or failure.
        const Ran run = Cli({"resolve", "--json", "--host", hostile.Host(), "-k", link});
        // Each run must end within its bound, never hang.
        EXPECT_LT(std::chrono::steady_clock::now() - started, test::Bound(5s, 20s));
        // 0 or 1: no crash and no usage error.
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status;
        // Success leaves standard error empty; a failure leaves one line.
        EXPECT_EQ(Lines(run.err), run.status) << run.err;
        // One JSON line either way, the failure record included.
        EXPECT_EQ(Lines(run.out), 1) << run.out;
    }
    // No run left a file in the test folder.
    EXPECT_EQ(FilesInDir(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tarvo::cli
