#pragma once
// The install of a found update: download with progress in the tray, the
// signature check and the hand-over to the installer, which ends the program.
// Every failure restores the offer, notifies and opens the download page.

#include <string>

#include "facilities/updater/updater.hpp"
#include "shell/app.hpp"

namespace vindora::update {

// Claims the single install slot and starts the install task; returns at
// once. Does nothing when an install already runs.
void start_update_install(const shell::ApplicationHandle& app, facilities::updater::FoundUpdate update,
                          std::string menu_text);

// The install task. menu_text is the entry's offer text, restored on failure.
void run_update_install(const shell::ApplicationHandle& app, facilities::updater::FoundUpdate update,
                        std::string menu_text, shell::MenuItem update_item);

// Opens the server's download page in the browser; nothing without a stored address.
void open_download_page(const shell::ApplicationHandle& app);

}  // namespace vindora::update
