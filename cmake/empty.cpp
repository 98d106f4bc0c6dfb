// The shared library is made of the engine archive alone.
