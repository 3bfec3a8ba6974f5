# Source files compiled on their own even in a unity build (MIRA_UNITY): each defines a helper, a
# constant or a type under a name another file of its target also uses at file scope, or brings a
# namespace into file scope, so it cannot share a batch. Paths are relative to the source root.
# Giving a clashing helper a more specific name takes its file off this list.
set(MIRA_UNITY_ALONE
)
