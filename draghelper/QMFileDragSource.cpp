/*
 * Makes the drag view for the skins and refreshes it by copying this source's path into the view's
 * `url`.
 */
#include "draghelper/QMFileDragSource.h"

namespace murmelo {

std::unique_ptr<QMFileDragSourceView> QMFileDragSource::makeView(platform::Rect frame) const {
    auto view = std::make_unique<QMFileDragSourceView>(frame);
    view->url = url;
    return view;
}

void QMFileDragSource::updateView(QMFileDragSourceView& view) const { view.url = url; }

}  // namespace murmelo
