#ifndef LOGTRAWLER_FRAME_CMDLINE_H
#define LOGTRAWLER_FRAME_CMDLINE_H

// 1 when `text` is numeric: decimal digits, with at most one '.' anywhere.
// The empty text is numeric; a null one is not.
int IsNumber(const char* text);

// The command-line cursor every tool entry receives. It hands the process's
// arguments out one by one, never entry 0 (the program name). Each accessor
// sets its out-parameter first, then returns 0 or -1.
class CmdLineParam {
public:
    CmdLineParam();
    CmdLineParam(int argc, char** argv);
    virtual ~CmdLineParam();

    int GetNextParam(char*& param);   // null on failure
    int GetNextNumber(int& number);   // -1 on failure; the cursor stays put
    int GetNextFlag(int& flag);       // 0 on failure; a number above 1 is consumed

private:
    char** argv;
    int argc;
    int index;
};

#endif
