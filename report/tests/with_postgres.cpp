// with_postgres COMMAND [ARG...]: runs COMMAND with VELA_LEDGER set to the URL
// of an empty database on a throwaway PostgreSQL server (postgres_server.hpp),
// then stops the server and removes it. For benchmarks and for trying the
// shared ledger by hand; SETTINGS=name=value,... adds server settings.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "postgres_server.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: with_postgres COMMAND [ARG...]\n", stderr);
        return 2;
    }
    std::vector<std::string> settings;
    if (const char* list = std::getenv("SETTINGS")) {
        std::string text = list;
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t comma = std::min(text.find(',', start), text.size());
            if (comma > start) settings.push_back(text.substr(start, comma - start));
            start = comma + 1;
        }
    }
    try {
        vela_test::PostgresServer server(settings);
        const std::string url = server.create_database("ledger");
        const pid_t child = ::fork();
        if (child == 0) {
            ::setenv("VELA_LEDGER", url.c_str(), 1);
            ::execvp(argv[1], argv + 1);
            std::perror(argv[1]);
            _exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "with_postgres: %s\n", error.what());
        return 1;
    }
}
