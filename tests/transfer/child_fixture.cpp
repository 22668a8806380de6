// A child for the command runner's tests. Acts out its options in order:
//   --print TEXT     TEXT and a newline on standard output
//   --error TEXT     TEXT and a newline on standard error
//   --print-pid      its process id and a newline on standard output
//   --cat            copies standard input to standard output
//   --wait-for PATH  waits until PATH exists
//   --sleep S        sleeps S seconds
//   --ignore-term    takes no notice of SIGTERM from then on
//   --grandchild     starts a child of its own that sleeps for a minute and
//                    prints that child's process id
//   --exit N         ends with status N
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (strcmp(option, "--print") == 0) {
            printf("%s\n", value);
            ++i;
        } else if (strcmp(option, "--error") == 0) {
            fprintf(stderr, "%s\n", value);
            ++i;
        } else if (strcmp(option, "--print-pid") == 0) {
            printf("%d\n", static_cast<int>(getpid()));
        } else if (strcmp(option, "--cat") == 0) {
            int c;
            while ((c = getchar()) != EOF)
                putchar(c);
        } else if (strcmp(option, "--wait-for") == 0) {
            fflush(stdout);
            while (access(value, F_OK) != 0)
                usleep(1000);
            ++i;
        } else if (strcmp(option, "--sleep") == 0) {
            fflush(stdout);
            sleep(static_cast<unsigned>(atoi(value)));
            ++i;
        } else if (strcmp(option, "--ignore-term") == 0) {
            signal(SIGTERM, SIG_IGN);
        } else if (strcmp(option, "--grandchild") == 0) {
            const pid_t grandchild = fork();
            if (grandchild == 0) {
                sleep(60);
                _exit(0);
            }
            printf("%d\n", static_cast<int>(grandchild));
        } else if (strcmp(option, "--exit") == 0) {
            fflush(stdout);
            return atoi(value);
        } else {
            fprintf(stderr, "child_fixture: unknown option %s\n", option);
            return 2;
        }
        fflush(stdout);
    }
    return 0;
}
