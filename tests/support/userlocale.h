// Puts the C library under a user's locale for one test, as Qt does at
// start-up with the locale of the session. A locale the system lacks is
// compiled once per test program with localedef into a private folder and
// found through LOCPATH, so neither root nor the system's list of generated
// locales is needed (the locale sources come with Debian's `locales`).
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <locale.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tests/support/tempdir.h"

extern char** environ;

class UserLocale {
public:
    // name as "de_DE.UTF-8": the locale's source, a dot, its character map.
    explicit UserLocale(const std::string& name)
    {
        m_previous = std::setlocale(LC_ALL, nullptr);
        if (const char* locpath = std::getenv("LOCPATH"))
            m_previousLocpath = locpath;
        if (!Available(name)) {
            const std::string& folder = CompiledLocales().path();
            if (!std::filesystem::exists(folder + "/" + name))
                Compile(name, folder);
            ::setenv("LOCPATH", folder.c_str(), 1);
        }
        m_active = std::setlocale(LC_ALL, name.c_str()) != nullptr;
    }
    ~UserLocale()
    {
        std::setlocale(LC_ALL, m_previous.c_str());
        if (m_previousLocpath)
            ::setenv("LOCPATH", m_previousLocpath->c_str(), 1);
        else
            ::unsetenv("LOCPATH");
    }
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;

    // The C library now formats as the locale says.
    bool Active() const { return m_active; }

private:
    static bool Available(const std::string& name)
    {
        const locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), locale_t {});
        if (!locale)
            return false;
        freelocale(locale);
        return true;
    }

    static const TempDir& CompiledLocales()
    {
        static const TempDir folder("ostrel-locales");
        return folder;
    }

    static void Compile(const std::string& name, const std::string& folder)
    {
        const auto dot = name.find('.');
        std::string source = name.substr(0, dot);
        std::string charmap = dot == std::string::npos ? "UTF-8" : name.substr(dot + 1);
        std::string output = folder + "/" + name;
        std::string program = "localedef";
        std::string sourceFlag = "-i";
        std::string charmapFlag = "-f";
        char* argv[] = { program.data(), sourceFlag.data(), source.data(), charmapFlag.data(), charmap.data(),
            output.data(), nullptr };
        pid_t pid = 0;
        if (posix_spawnp(&pid, "localedef", nullptr, nullptr, argv, environ) != 0)
            return;
        int status = 0;
        ::waitpid(pid, &status, 0); // warnings give a non-zero exit too: judged by setlocale
    }

    std::string m_previous;
    std::optional<std::string> m_previousLocpath;
    bool m_active = false;
};
