#pragma once
// The ordered list of the engine's tracer kinds. It is defined at the top of the engine, in
// one file that sees every kind, so the kinds' own units need not know their index; the
// registry runs it once, at load or on first use, whichever comes first.

/// Registers every kind, in index order, with KxTracer::AddTracerReg. Called by the registry
/// only, exactly once.
void RegisterTracerKinds();

/// The registration results kept by the list, summed as the registration anchor defines it.
int TracerRegistrationAnchor();
