#pragma once
// The app's standard drop-down picker: the kit's popup picker with a search field above 12 options,
// optionally held to a fixed width.
#include <optional>

#include "QMMenuKit/MenuPicker.h"

namespace murmelo {

template <class Value>
class MurmeloPicker : public QMMenuPicker<Value> {
public:
    static constexpr int searchAbove = 12;  // more options than this show a search field

    MurmeloPicker(std::string spoken, QMBinding<Value> selection, std::vector<QMMenuOption<Value>> options,
                  std::optional<double> width = std::nullopt, QWidget* parent = nullptr)
        : QMMenuPicker<Value>(std::move(spoken), std::move(selection), std::move(options), searchAbove, parent),
          width_(width) {
        if (width_) this->setFixedWidth(int(*width_));
    }
    std::optional<double> fixedWidth() const { return width_; }

private:
    std::optional<double> width_;
};

}  // namespace murmelo
