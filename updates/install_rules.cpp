/*
 * Derives the names an update needs and runs the swap as a fixed sequence: write the new file
 * beside the program, mark its zone, rename the program to the backup, rename the new file into
 * place, start it. When a step fails, installWith takes back the earlier ones. Failure texts are
 * thrown as const wchar_t* and caught in the same function, so the caller sees a bool and a
 * message.
 */
#include "updates/install_rules.h"

namespace updates {

std::wstring programFolder(std::wstring_view exe) {
    const size_t slash = exe.rfind(L'\\');
    if (slash == std::wstring_view::npos) return {};
    std::wstring folder(exe.substr(0, slash));
    // "C:\app.exe" cuts to "C:" and becomes "C:\", "\app.exe" cuts to nothing and becomes "\",
    // while "D:\Tools\app.exe" stays "D:\Tools".
    if (folder.empty() || folder.back() == L':') folder += L'\\';
    return folder;
}

std::optional<SwapNames> swapNames(std::wstring_view exe, std::uint32_t processId) {
    if (exe.empty() || exe.size() > longestProgramPath) return std::nullopt;
    SwapNames names;
    names.exe = exe;
    // The process id keeps the files of two running copies apart. For the longest path of 211, a
    // ten-digit id gives 226 characters here and 242 with the zone suffix below.
    names.fresh = names.exe + L"." + std::to_wstring(processId) + L".new";
    names.zone = names.fresh + L":Zone.Identifier";
    names.backup = names.exe + L".v" + std::wstring(runningVersion) + L".old";
    names.commandLine = L"\"" + names.exe + L"\" --updated";
    names.directory = programFolder(exe);
    names.rollbackMessage = rollbackFailedText + names.backup;
    return names;
}

bool installWith(const InstallRequest& request, std::wstring_view exe, std::uint32_t processId,
                 const SwapCalls& calls, std::wstring& message) {
    try {
        if (!request.finished || !request.download || request.failed) throw payloadFailure;
        // Verified before any file is touched, so a throw here leaves nothing to undo.
        request.verify();
        const std::optional<SwapNames> names = swapNames(exe, processId);
        if (!names) throw pathTooLongText;
        const auto mark = std::span(reinterpret_cast<const std::uint8_t*>(zoneMark.data()), zoneMark.size());

        if (!calls.writeNew(names->fresh, request.payload)) throw replaceFailedText;
        if (!calls.writeNew(names->zone, mark)) {
            calls.remove(names->fresh);
            throw zoneFailedText;
        }
        // Windows lets a running program's file be renamed but not overwritten, hence the move
        // aside. An existing backup of the same name also ends the update here.
        if (!calls.move(names->exe, names->backup)) {
            calls.remove(names->fresh);
            throw replaceFailedText;
        }
        // From here on a program file sits under exe's name or under the backup name.
        if (calls.move(names->fresh, names->exe)) {
            if (calls.checkAndStart(names->exe, request.payload, names->commandLine, names->directory))
                return true;
            // Frees the program's name for the backup. The result needs no test: if this move
            // fails, the name stays taken and the next move fails too, which leads to the rollback
            // message.
            calls.move(names->exe, names->fresh);
        }
        if (!calls.move(names->backup, names->exe)) {
            message = names->rollbackMessage;
            return false;
        }
        calls.remove(names->fresh);
        throw startFailedText;
    } catch (const wchar_t* text) {
        message = text;
    } catch (...) {
        message = installErrorText;
    }
    return false;
}

}  // namespace updates
