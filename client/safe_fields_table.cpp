// The fields whose values the log may show in the clear, by group.
//
// This file is data only: review it as a list. Every value of a field that is
// not listed here is masked in the log, so a field is added here only when its
// value can never identify a payer or reveal a card, an account or a secret.
//
// How a logged name finds its group (see SafeFields::IsSafe): indices are
// removed ("item_3_unitPrice" -> "item_unitPrice"), then the text before the
// first underscore is the group and the rest is the field; a name without an
// underscore belongs to "requestMessage" or "replyMessage".
//
// Rules every entry keeps (checked by the safe-fields tests):
//   - group names are distinct, not empty and hold no underscore;
//   - names are separated by single blanks, with none at either end;
//   - a name of a nested record joins its segments with underscores and holds
//     no segment made of digits only;
//   - nothing that identifies a payer or a payment instrument is listed: no
//     card or bank account numbers, expiry dates, verification values, personal
//     names, street lines, e-mail addresses, telephone numbers or track data;
//   - the lookup is a substring search of the list, so a list must not hold a
//     sensitive field name as a piece of a longer name.
#include "safe_fields.h"

extern const SafeFieldGroup kSafeFieldGroups[] = {
    // ---- The default groups: top-level fields of the request and the reply.
    {"requestMessage",
     "merchantID merchantReferenceCode merchantTransactionGroup clientLibrary clientLibraryVersion "
     "clientEnvironment clientSecurityLibraryVersion clientApplication clientApplicationVersion "
     "orderChannel storeCode partnerSolutionCode linkedRequestId batchReference "
     "merchantCategoryCode merchantSiteCode clientHostPlatform clientIntegrationKind"},
    {"replyMessage",
     "requestId decision reasonCode merchantReferenceCode missingField invalidField"},

    // ---- Request services: each list begins with the service's run flag.
    {"authorizeCard",
     "run commerceIndicator authorizationKind partialAuthorizationAllowed installmentCount "
     "captureLater reconciliationId purchaseLevel"},
    {"reverseAuthorization", "run authorizationRequestId reversalReason reconciliationId"},
    {"captureCard",
     "run authorizationRequestId captureSequence captureTotal reconciliationId finalCapture"},
    {"refundCard", "run captureRequestId refundReason reconciliationId commerceIndicator"},
    {"voidTransaction", "run voidRequestId"},
    {"debitBank", "run settlementSpeed reconciliationId commerceIndicator debitKind"},
    {"creditBank", "run debitRequestId settlementSpeed reconciliationId"},
    {"debitCheck", "run checkKind settlementSpeed reconciliationId verificationLevel"},
    {"refundCheck", "run debitRequestId reconciliationId"},
    {"calculateTax",
     "run nexusRegions noNexusRegions sellerRegistered orderOriginCity orderOriginState "
     "orderOriginPostalCode orderOriginCountry orderAcceptanceCity orderAcceptanceState "
     "orderAcceptancePostalCode orderAcceptanceCountry reportingDate"},
    {"verifyAddress", "run matchLevel standardizeOnly"},
    {"screenExport", "run addressStrictness nameStrictness screeningLists"},
    {"scoreRisk", "run modelVersion hostNameCheck reviewProfile ignoreScoreThreshold"},
    {"createSubscription", "run disableAutoAuthorization planReference"},
    {"updateSubscription", "run subscriptionId planReference"},
    {"cancelSubscription", "run"},
    {"fetchSubscription", "run"},
    {"storePaymentProfile", "run profileKind defaultProfile"},
    {"deletePaymentProfile", "run"},
    {"authenticatePayer", "run challengePreference protocolVersion deviceChannel"},
    {"validatePayer", "run"},
    {"quoteExchangeRate", "run sourceCurrency targetCurrency quoteDate"},
    {"walletPayment", "run walletKind walletProvider commerceIndicator"},
    {"walletRefund", "run walletPaymentRequestId refundReason"},
    {"activateGiftCard", "run programCode activationAmount currency"},
    {"redeemGiftCard", "run programCode redemptionAmount currency partialRedemptionAllowed"},
    {"checkGiftCardBalance", "run"},
    {"settleBatch", "run batchDate settlementCurrency"},
    {"lookupTransaction", "run"},
    {"verifyCard", "run commerceIndicator verificationAmount currency"},
    {"payoutFunds", "run payoutPurpose fundsSource settlementSpeed reconciliationId"},

    // ---- Reply sections of the services: each list begins with the reason code.
    {"authorizeCardResult",
     "reasonCode amount currency authorizationCode authorizedAt addressResult securityCheckResult "
     "processorResponse reconciliationId authorizedAmount remainingAmount cardCategory cardBrand "
     "issuerCountry paymentNetworkTransactionId processorTransactionId authorizationKind "
     "partialAuthorization approvalStatus merchantAdviceCode"},
    {"reverseAuthorizationResult",
     "reasonCode amount currency reversedAt processorResponse reconciliationId reversalStatus "
     "authorizationRequestId"},
    {"captureCardResult",
     "reasonCode amount currency capturedAt reconciliationId captureSequence settlementStatus "
     "processorTransactionId"},
    {"refundCardResult",
     "reasonCode amount currency refundedAt reconciliationId refundStatus processorTransactionId "
     "captureRequestId"},
    {"voidTransactionResult", "reasonCode amount currency voidedAt voidRequestId voidStatus"},
    {"debitBankResult",
     "reasonCode amount currency processedAt reconciliationId settlementMethod verificationLevel "
     "processorResponse settlementDate correctionCode"},
    {"creditBankResult",
     "reasonCode amount currency processedAt reconciliationId settlementDate settlementMethod "
     "processorResponse"},
    {"debitCheckResult",
     "reasonCode amount currency processedAt reconciliationId verificationCode processorResponse "
     "settlementDate checkKind"},
    {"refundCheckResult",
     "reasonCode amount currency processedAt reconciliationId settlementDate processorResponse"},
    {"calculateTaxResult",
     "reasonCode currency grandTotalAmount totalTaxAmount totalCityTaxAmount totalCountyTaxAmount "
     "totalStateTaxAmount totalDistrictTaxAmount calculatedAt jurisdiction_region "
     "jurisdiction_level jurisdiction_rate jurisdiction_amount jurisdiction_code "
     "totalSpecialTaxAmount taxRegionsUsed"},
    {"verifyAddressResult",
     "reasonCode matchScore addressKind standardizedCity standardizedCounty standardizedState "
     "standardizedPostalCode standardizedCountry resultCodes"},
    {"screenExportResult",
     "reasonCode screenedAt resultCode match_listCode match_programCode matchCount screeningLists"},
    {"scoreRiskResult",
     "reasonCode score modelVersion hostSeverity timeLocal ipCountry ipState ipCity "
     "ipConnectionRoute binCountry cardScheme infoCode_address infoCode_identity infoCode_velocity "
     "infoCode_internet scoreReasons reviewProfile ipConnectionKind"},
    {"createSubscriptionResult",
     "reasonCode subscriptionId createdAt schedule_startDate schedule_nextDate status "
     "planReference frequency"},
    {"updateSubscriptionResult", "reasonCode subscriptionId updatedAt status planReference"},
    {"cancelSubscriptionResult", "reasonCode subscriptionId cancelledAt status finalPaymentDate"},
    {"fetchSubscriptionResult",
     "reasonCode subscriptionId status frequency amount currency startDate endDate "
     "paymentsCompleted paymentsRemaining planReference nextPaymentDate lastPaymentDate"},
    {"storePaymentProfileResult",
     "reasonCode profileId storedAt profileKind defaultProfile status"},
    {"deletePaymentProfileResult", "reasonCode profileId deletedAt status"},
    {"authenticatePayerResult",
     "reasonCode protocolVersion enrolled challengeRequired commerceIndicator resultStatus "
     "authenticatedAt challengeKind directoryServerTransactionId"},
    {"validatePayerResult",
     "reasonCode protocolVersion resultStatus commerceIndicator statusReason validatedAt "
     "directoryServerTransactionId"},
    {"quoteExchangeRateResult",
     "reasonCode sourceCurrency targetCurrency rate rateSource quotedAt quoteId margin"},
    {"walletPaymentResult",
     "reasonCode amount currency walletKind processedAt reconciliationId walletProvider "
     "processorResponse"},
    {"walletRefundResult",
     "reasonCode amount currency refundedAt reconciliationId walletPaymentRequestId refundStatus"},
    {"activateGiftCardResult",
     "reasonCode amount currency balance activatedAt programCode activationStatus"},
    {"redeemGiftCardResult",
     "reasonCode amount currency balance redeemedAt programCode remainingBalance "
     "partialRedemption"},
    {"checkGiftCardBalanceResult", "reasonCode balance currency checkedAt programCode cardStatus"},
    {"settleBatchResult",
     "reasonCode batchDate transactionCount totalAmount settlementCurrency settledAt creditCount "
     "debitCount netAmount"},
    {"lookupTransactionResult",
     "reasonCode originalRequestId originalDecision originalReasonCode amount currency status "
     "processedAt originalService settlementStatus reconciliationId"},
    {"verifyCardResult",
     "reasonCode addressResult securityCheckResult processorResponse verifiedAt cardBrand "
     "cardCategory issuerCountry"},
    {"payoutFundsResult",
     "reasonCode amount currency processedAt reconciliationId payoutStatus settlementDate "
     "payoutPurpose"},

    // ---- The decision section of the reply: names of its nested records only.
    {"decisionDetails",
     "riskScore_value riskScore_model riskScore_factorCodes velocityCheck_result "
     "velocityCheck_ruleCode addressCheck_result reviewProfile_rule_evaluation_outcome "
     "reviewProfile_rule_evaluation_mode reviewProfile_rule_evaluation_code "
     "reviewProfile_rule_evaluation_title"},

    // ---- Records nested in requests and replies.
    {"amountTotals",
     "currency grandTotal subtotal taxTotal discountTotal shippingTotal handlingTotal dutyTotal "
     "freightTotal exchangeRate exchangeRateDate originalCurrency originalAmount surchargeTotal"},
    {"billingAddress", "city county state postalCode country company district"},
    {"shippingAddress",
     "city county state postalCode country company shippingMethod district carrierPreference"},
    {"item",
     "productCode productTitle productSku productCategory productDescription productRisk quantity "
     "unitOfMeasure unitPrice taxAmount taxRate taxCategory taxExempt taxableAmount discountAmount "
     "discountRate discountApplied totalAmount commodityCode giftWrap fulfillmentKind "
     "warehouseCode sellerRegion originCountry originState originPostalCode destinationCountry "
     "destinationState destinationPostalCode weight weightUnit dimensions shippingCategory "
     "shippingAmount handlingAmount dutyAmount alternateTaxRate alternateTaxAmount "
     "alternateTaxKind vatRate vatAmount localTaxAmount nationalTaxAmount invoiceLine "
     "passengerCount serviceDate serviceCategory subscriptionLength promotionCode hazardous "
     "returnable taxDetail_kind taxDetail_rate taxDetail_amount taxDetail_exemptAmount"},
    {"invoice",
     "invoiceDate purchaseOrderReference purchaseOrderDate supplierReference taxable dutyAmount "
     "freightAmount freightTaxRate shipFromPostalCode destinationCountry salesSlipReference "
     "summary_commodityCode summary_discountAmount invoiceTotal vatInvoiceReference "
     "taxRegistrationRegion"},
    {"subscriptionPlan",
     "planReference frequency startDate endDate amount currency paymentCount automaticRenew "
     "planTitle status trialPeriodDays trialAmount setupFee"},
    {"installmentPlan",
     "count frequency amount totalAmount firstPaymentDate planKind interestRate gracePeriodDays"},
    {"trip",
     "bookingReference ticketIssuerCode departureDate returnDate originAirport destinationAirport "
     "passengerCount fareTotal fareCurrency restrictedTicket leg_origin leg_destination "
     "leg_carrierCode leg_departureDate leg_departureTime leg_fareClass leg_serviceClass"},
    {"lodging",
     "checkInDate checkOutDate nightCount roomRate roomTax roomCount propertyCity propertyState "
     "propertyPostalCode propertyCountry extraCharges noShow folioReference roomCategory"},
    {"carRental",
     "pickupDate returnDate rentalDays dailyRate vehicleClass pickupCity pickupCountry returnCity "
     "returnCountry mileageCharge fuelCharge insuranceCharge"},
    {"pointOfSale",
     "entryMode terminalId terminalKind cardPresent attended storeTerminalCode laneCode "
     "environment terminal_capability terminal_category terminal_outputCapability catLevel "
     "transactionSequence"},
    {"buyerDevice",
     "ipAddress hostName networkCarrier browserKind browserLanguage browserVersion "
     "screenResolution colorDepth timezoneOffset userAgent acceptHeader javaEnabled scriptEnabled "
     "deviceFingerprintId"},
    {"merchantDescriptor",
     "descriptorCity descriptorState descriptorPostalCode descriptorCountry descriptorUrl "
     "descriptorCategory"},
    {"paymentCard", ""},
    {"bankDetails", ""},
    {"payerContact", ""},
    {"taxExemption", "exempt exemptionReason exemptionCertificateReference exemptRegion"},
    {"businessRules",
     "ignoreAddressResult ignoreSecurityCheckResult ignoreRiskScore declineScoreThreshold "
     "reviewScoreThreshold"},
    {"wallet", "walletKind walletProvider walletVersion"},
    {"giftCard", "programCode promotionCode balanceCurrency"},
    {"orderHistory",
     "previousOrderCount customerSinceDate returningCustomer lastOrderDate chargebackCount"},
    {"shipment",
     "carrier shipDate packageCount weight weightUnit serviceLevel shippingCarrierCode "
     "declaredValue"},
    {"payout", "payoutPurpose fundsSource settlementCurrency payoutSpeed"},
    {"payerAuthentication",
     "protocolVersion commerceIndicator resultStatus statusReason directoryServerTransactionId"},
    {"currencyConversion",
     "offered accepted rate margin quoteId sourceCurrency targetCurrency convertedAmount"},
    {"recurrence", "frequency interval startDate endDate occurrences"},
};

extern const size_t kSafeFieldGroupCount = sizeof(kSafeFieldGroups) / sizeof(kSafeFieldGroups[0]);
