// SPDX-License-Identifier: MIT
// trellane-virtual-board: a Trellane interface board made in the kernel through Linux uhid.

#include "BoardOptions.h"
#include "BoardRunner.h"
#include "Messages.h"
#include "UhidBoard.h"

#include <iostream>
#include <variant>

int main(int argc, char** argv) {
    using namespace virtualboard;
    const Messages messages(Messages::languageFromEnvironment());
    auto parsed = BoardOptions::parse(argc, argv, messages);
    if (auto* error = std::get_if<BoardOptions::UsageError>(&parsed)) {
        std::cerr << "trellane-virtual-board: " << error->message << std::endl;
        return 2;
    }
    const auto& options = std::get<BoardOptions>(parsed);
    if (options.help) {
        std::cout << messages.help();
        return 0;
    }

    static constexpr const char* uhidPath = "/dev/uhid";
    UniqueFd fd;
    if (const int error = UhidBoard::open(uhidPath, fd); error != 0) {
        std::cerr << "trellane-virtual-board: " << messages.cannotOpen(uhidPath, error)
                  << std::endl;
        return 1;
    }
    UhidBoard board(std::move(fd), {options.name, options.serial, options.vendor, options.product,
                                    options.version});
    BoardRunner session(board, options, messages);
    return session.run();
}
