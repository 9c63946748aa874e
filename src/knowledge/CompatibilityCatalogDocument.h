#pragma once
// The decoded compatibility-catalog document, shared by the catalog's implementation files only.
// Callers reach its contents through CompatibilityCatalog's queries, never directly.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "knowledge/CompatibilityCatalog.h"

namespace orvelo {

struct CompatibilityCatalog::Document {
  // A display model.
  struct Model {
    std::string id;
    std::string brand;
    std::string model;
    std::vector<Declaration> declarations;
  };

  // One reviewed report descriptor of a controller.
  struct DescriptorReview {
    std::string descriptorHash;
    std::vector<std::string> evidenceIDs;
  };

  // A touch controller by USB vendor and product ID.
  struct Controller {
    std::string id;
    std::string label;
    std::uint16_t vendorID = 0;
    std::uint16_t productID = 0;
    std::vector<std::string> evidenceIDs;
    std::vector<ShadowPlan> shadowPlans;
    std::optional<std::vector<DescriptorReview>> descriptorReviews;
  };

  // A controller documented as part of a display model.
  struct Association {
    std::string displayID;
    std::string controllerID;
    std::vector<std::string> evidenceIDs;
  };

  std::int64_t schemaVersion = 0;
  std::int64_t revision = 0;
  std::vector<Source> sources;
  std::vector<Evidence> evidence;
  std::vector<Model> models;
  std::vector<Controller> controllers;
  std::vector<Association> associations;
  std::optional<std::vector<DisplayModelCatalog::Record>> displayModels;
};

}  // namespace orvelo
