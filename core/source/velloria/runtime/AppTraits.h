// The one application-traits type the engine's templates are instantiated for.
#pragma once

struct KZ3AppTraits {};

template <class Traits>
class KZ3ApplicationContext;
