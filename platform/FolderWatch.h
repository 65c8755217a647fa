#pragma once
// A watch on one folder (the Mac's file-system object source on a folder opened for event notification
// only): a name created, moved in, removed or written and closed in the folder is reported on the main
// loop. Names beginning with "." (the temporary files of atomic writes) are ignored.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class FolderWatch {
public:
    using Handler = std::function<void(const std::string& name)>;

    // Start watching; none when the folder cannot be opened for events. The handler runs on the main loop.
    static std::unique_ptr<FolderWatch> open(const std::string& folder, Handler handler);
    ~FolderWatch();  // stops the watch and closes the folder's descriptor
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    const std::string& folder() const { return folder_; }
    // Observation: names delivered so far, in order.
    std::vector<std::string> delivered() const;

private:
    struct Shared;
    FolderWatch(std::string folder, std::shared_ptr<Shared> shared);
    std::string folder_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace platform
