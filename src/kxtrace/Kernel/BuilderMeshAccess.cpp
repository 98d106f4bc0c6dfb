// The builder record's queries of its mesh, through the view of its arrays. Kept apart from
// the geometry, which needs only the view.
#include "kxtrace/Kernel/BuilderGeometry.h"
#include "kxtrace/Kernel/KDTreeBuilder.h"
#include "kxtrace/scene/KxSceneKDTree.h"

int KDTreeBuilder::FlatCellCoverage(const TKxBox<double>& box, AlignedIntArray& list)
{
    return ::FlatCellCoverage(MeshView(*mesh), box, list);
}

int KDTreeBuilder::AxisAlignedTriangleClass(const AlignedIntArray& list, int i) const
{
    return ::AxisAlignedTriangleClass(MeshView(*mesh), list, i);
}
