#pragma once
// Places a `QMFileDragSourceView` for one file inside the drag helper's skins: the view is made with
// the file and given it again on every update, so it always drags the item the model names.
#include "draghelper/QMFileDragSourceView.h"

#include <memory>
#include <string>

namespace murmelo {

struct QMFileDragSource {
    std::string url;  // the file's path

    std::unique_ptr<QMFileDragSourceView> makeView(platform::Rect frame) const;
    void updateView(QMFileDragSourceView& view) const;
};

}  // namespace murmelo
