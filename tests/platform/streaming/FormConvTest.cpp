// The formconv command: usage and help, errors that say why, and output that
// appears whole or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The tool's exit code (or 128 plus the signal number if it was killed) and the text it wrote to
// stdout and stderr.
struct TRun {
    int Status = -1;
    std::string Out, Err;
};

std::string Slurp(const fs::path& APath) {
    std::ifstream In(APath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

class FormConv : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so it gets the string's writable buffer; every
        // test works in its own new folder.
        std::string Template = (fs::temp_directory_path() / "formconvXXXXXX").string();
        ASSERT_NE(mkdtemp(Template.data()), nullptr);
        Dir = Template;
        fs::copy_file(fs::path(PN_FORM_DATA) / "DemoForm.txt", Dir / "form.txt");
        fs::create_directory(Dir / "folder");
        // The first word is not "object", which gives the "'object' expected" error case.
        std::ofstream(Dir / "bad.txt") << "objekt A: T\nend\n";
    }
    void TearDown() override { fs::remove_all(Dir); }

    // Runs formconv in the work folder; AFileLimit caps the size of files it
    // writes (0: no cap).
    TRun Run(const std::vector<std::string>& AArgs, rlim_t AFileLimit = 0) {
        // The child moves to the work folder and sends stdout and stderr into files there. Exit
        // codes 100 and 101 mark a failed chdir or exec, so they cannot be mistaken for the tool's
        // own 0, 1 or 2.
        pid_t Pid = fork();
        if (Pid == 0) {
            if (chdir(Dir.c_str()) != 0)
                _exit(100);
            int Out = open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int Err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(Out, 1);
            dup2(Err, 2);
            // RLIMIT_FSIZE caps the size of any file the child writes, and it stays in force
            // across execv.
            if (AFileLimit) {
                rlimit L{AFileLimit, AFileLimit};
                setrlimit(RLIMIT_FSIZE, &L);
            }
            std::vector<char*> Argv{const_cast<char*>(PN_FORMCONV)};
            for (const std::string& A : AArgs)
                Argv.push_back(const_cast<char*>(A.c_str()));
            Argv.push_back(nullptr);
            execv(PN_FORMCONV, Argv.data());
            _exit(101);
        }
        TRun R;
        int Status = 0;
        waitpid(Pid, &Status, 0);
        // A death by signal maps to 128 plus the signal number, so it never equals an expected
        // status of 0, 1 or 2.
        R.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
        R.Out = Slurp(Dir / ".stdout");
        R.Err = Slurp(Dir / ".stderr");
        // The capture files are removed so that Leftovers sees only what the tool itself left
        // behind.
        fs::remove(Dir / ".stdout");
        fs::remove(Dir / ".stderr");
        return R;
    }

    // The names in the work folder other than the inputs.
    std::vector<std::string> Leftovers() {
        std::vector<std::string> Names;
        for (const auto& E : fs::directory_iterator(Dir)) {
            std::string N = E.path().filename().string();
            if (N != "form.txt" && N != "folder" && N != "bad.txt")
                Names.push_back(N);
        }
        return Names;
    }

    fs::path Dir;
};

TEST_F(FormConv, BadCommandLinesSayWhy) {
    const struct {
        std::vector<std::string> Args;
        int Status;
        const char* Stderr; // the start of stderr
    } Cases[] = {
        {{}, 2, "usage: formconv INPUT OUTPUT\n"},
        {{"form.txt"}, 2, "usage: formconv INPUT OUTPUT\n"},
        {{"form.txt", "a", "b"}, 2, "usage: formconv INPUT OUTPUT\n"},
        {{"nope.txt", "out.bin"}, 2, "formconv: cannot read nope.txt: No such file or directory\n"},
        {{"folder", "out.bin"}, 2, "formconv: cannot read folder: Is a directory\n"},
        {{"bad.txt", "out.bin"}, 1, "formconv: bad.txt: Line 1: 'object' expected\n"},
        {{"form.txt", "nodir/out.bin"}, 2, "formconv: cannot write nodir/out.bin: No such file or directory\n"},
        {{"form.txt", "folder"}, 2, "formconv: cannot write folder: Is a directory\n"},
        {{"form.txt", "/dev/full"}, 2, "formconv: cannot write /dev/full: No space left on device\n"},
    };
    for (const auto& C : Cases) {
        std::string Line;
        for (const std::string& A : C.Args)
            Line += " " + A;
        TRun R = Run(C.Args);
        EXPECT_EQ(R.Status, C.Status) << Line;
        // rfind(C.Stderr, 0) == 0 checks only that stderr starts with the expected text. Every
        // failure must also leave stdout empty and no file behind.
        EXPECT_EQ(R.Err.rfind(C.Stderr, 0), 0u) << Line << ": " << R.Err;
        EXPECT_EQ(R.Out, "") << Line;
        EXPECT_TRUE(Leftovers().empty()) << Line;
    }
    // Help goes to stdout with status 0 and nothing on stderr.
    for (const char* Help : {"--help", "-h"}) {
        TRun R = Run({Help});
        EXPECT_EQ(R.Status, 0) << Help;
        EXPECT_EQ(R.Out.rfind("usage: formconv INPUT OUTPUT\n", 0), 0u) << Help;
        EXPECT_EQ(R.Err, "") << Help;
    }
}

TEST_F(FormConv, OutputAppearsWholeOrNotAtAll) {
    // A round trip from text to binary and back must reproduce the input file byte for byte.
    ASSERT_EQ(Run({"form.txt", "form.bin"}).Status, 0);
    ASSERT_EQ(Run({"form.bin", "back.txt"}).Status, 0);
    EXPECT_EQ(Slurp(Dir / "back.txt"), Slurp(Dir / "form.txt"));
    // umask can only be read by setting it, so it is put back at once; a new output file must get
    // 0666 minus the mask, e.g. 0644 under 022.
    mode_t Mask = umask(0);
    umask(Mask);
    EXPECT_EQ(fs::status(Dir / "form.bin").permissions(), static_cast<fs::perms>(0666 & ~Mask));

    // A link is written through and stays a link (as /dev/stdout must).
    std::ofstream(Dir / "real.bin") << "old, and longer than nothing";
    fs::create_symlink("real.bin", Dir / "link.bin");
    // real.bin starts with longer old content, so equal content shows the target was truncated and
    // rewritten through the link, and the link itself was not replaced.
    ASSERT_EQ(Run({"form.txt", "link.bin"}).Status, 0);
    EXPECT_TRUE(fs::is_symlink(Dir / "link.bin"));
    EXPECT_EQ(Slurp(Dir / "real.bin"), Slurp(Dir / "form.bin"));
    fs::remove(Dir / "link.bin");
    fs::remove(Dir / "real.bin");
    fs::remove(Dir / "form.bin");
    fs::remove(Dir / "back.txt");
    EXPECT_TRUE(Leftovers().empty());

    // A size limit below the output: the old output stays, nothing else.
    std::string Big = "object A: T\n  Data = {\n" + std::string(20000, 'A') + "}\nend\n";
    std::ofstream(Dir / "big.txt") << Big;
    std::ofstream(Dir / "big.bin") << "old";
    // The output for the 20000-character data block is larger than the 4096-byte cap; the write
    // must fail with status 2, leave the old big.bin intact, and leave no other file.
    TRun R = Run({"big.txt", "big.bin"}, 4096);
    EXPECT_EQ(R.Status, 2);
    EXPECT_EQ(R.Err, "formconv: cannot write big.bin: File too large\n");
    EXPECT_EQ(Slurp(Dir / "big.bin"), "old");
    fs::remove(Dir / "big.txt");
    fs::remove(Dir / "big.bin");
    EXPECT_TRUE(Leftovers().empty());
}

} // namespace
