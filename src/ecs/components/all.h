// Every component type of the world.
#pragma once

#include "ecs/components/basic.h"
#include "ecs/components/card.h"
#include "ecs/components/card_type.h"
#include "ecs/components/combat.h"
#include "ecs/components/contributors.h"
#include "ecs/components/creature.h"
#include "ecs/components/equipment.h"
#include "ecs/components/item_quality.h"
#include "ecs/components/places.h"
#include "ecs/components/skills.h"
#include "ecs/components/travel.h"
#include "ecs/components/world_objects.h"
