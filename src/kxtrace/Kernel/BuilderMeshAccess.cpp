// The builder record's queries of its mesh, through the view of its arrays. Kept apart from
// the geometry, which needs only the view.
#include "kxtrace/Kernel/BuilderGeometry.h"
#include "kxtrace/Kernel/KDTreeBuilder.h"

int KDTreeBuilder::FlatCellCoverage(const TKxBox<double>& box, AlignedIntArray& list)
{
    return ::FlatCellCoverage(view, box, list);
}

int KDTreeBuilder::AxisAlignedTriangleClass(const AlignedIntArray& list, int i) const
{
    return ::AxisAlignedTriangleClass(view, list, i);
}
