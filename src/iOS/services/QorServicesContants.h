// The product's services constants: the colours and corner radius of the services' start and exit
// buttons, and the identity-service clients of each build generation. The client secrets are
// settings with no compiled value: a deployment's defaults file supplies them (the reference
// server's configure-app writes them there); without one, sign-in has no secret to send.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"

#define QOR_SERVICES_CONTANTS(X)                                                    \
  X(color, initiateServiceButtonBackgroundColor, 65 / 255.0, 172 / 255.0, 240 / 255.0, 1.0)  \
  X(color, initiateServiceButtonBackgroundColorSelected, 15 / 255.0, 130 / 255.0, 203 / 255.0, 1.0) \
  X(color, exitServiceButtonBackgroundColor, 0.6, 0.6, 0.6, 1.0)                    \
  X(color, exitServiceButtonBackgroundColorSelected, 0.4, 0.4, 0.4, 1.0)            \
  X(float, servicesActionButtonCornerRadius, 6.0f)                                  \
  X(string, kysClientID_Pre11_2, "PageWisp1")                                       \
  X(string, kysClientID_Pre11_2_5, "PageWispiOS")                                   \
  X(string, kysClientID_Latest_Test, "PageWispiOSTest_0001")                        \
  X(string, kysClientID_Latest_StageProduction, "PageWispiOS_0001")                 \
  X(string, kysClientSecret_Pre11_2, "")                                            \
  X(string, kysClientSecret_Pre11_2_5, "")                                          \
  X(string, kysClientSecret_Latest_Test, "")                                        \
  X(string, kysClientSecret_Latest_Stage, "")                                       \
  X(string, kysClientSecret_Latest_Production, "")
BB_DECLARE_CONSTANTS(QorServicesContants, QOR_SERVICES_CONTANTS);
